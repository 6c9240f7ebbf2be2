#pragma once

class MessageBox;

// The two boxes of the "帮助" menu.
class InfoBoxes
{
public:
    explicit InfoBoxes(MessageBox& box);

    void ShowHelpBox();
    void ShowAuthorBox();

private:
    MessageBox& m_box;
};
