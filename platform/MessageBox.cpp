/*
 * Shows a modal, application-blocking Qt box with one OK button and no icon.
 */
#include "platform/MessageBox.h"

#include <QMessageBox>

void MessageBox::show(QWidget* parent, const QString& text, const QString& title)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    // Plain text, so markup in the message is shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
