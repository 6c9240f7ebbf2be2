#include "app/InfoBoxes.h"

#include "platform/MessageBox.h"
#include "ui/AuthorCredit.h"

InfoBoxes::InfoBoxes(QWidget& owner) : m_owner(owner) {}

void InfoBoxes::ShowHelpBox()
{
    // The comma after 信息 is ASCII; the later ones are full-width.
    MessageBox::show(&m_owner,
                     QStringLiteral("暂无帮助信息,由于是我一个人制作，所以制作的不好，希望大家多多支持！"),
                     QStringLiteral("帮助"));
}

void InfoBoxes::ShowAuthorBox()
{
    MessageBox::show(&m_owner,
                     QStringLiteral("作者：") + AuthorCredit::nickname + QStringLiteral("，") +
                         AuthorCredit::contactNumber,
                     QStringLiteral("作者"));
}
