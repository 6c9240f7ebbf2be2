#include "app/InfoBoxes.h"

#include "app/AuthorCredit.h"
#include "platform/MessageBox.h"

#include <string>

InfoBoxes::InfoBoxes(MessageBox& box) : m_box(box) {}

void InfoBoxes::ShowHelpBox()
{
    // The comma after 信息 is ASCII; the later ones are full-width.
    m_box.show("暂无帮助信息,由于是我一个人制作，所以制作的不好，希望大家多多支持！", "帮助");
}

void InfoBoxes::ShowAuthorBox()
{
    m_box.show("作者：" + std::string(AuthorCredit::nickname) + "，" + std::string(AuthorCredit::contactNumber),
               "作者");
}
