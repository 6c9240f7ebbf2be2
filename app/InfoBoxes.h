#pragma once

class QWidget;

// The two boxes of the "帮助" menu.
class InfoBoxes
{
public:
    explicit InfoBoxes(QWidget& owner);

    void ShowHelpBox();
    void ShowAuthorBox();

private:
    QWidget& m_owner;
};
