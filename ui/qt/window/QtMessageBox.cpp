/*
 * Shows text in a modal, icon-less box with one OK button, returning once it is closed.
 */
#include "ui/qt/window/QtMessageBox.h"

#include <QMessageBox>

void QtMessageBox::show(const std::string& text, const std::string& title)
{
    QMessageBox box(m_owner);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(text));
    // Shown literally, never as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
