#pragma once

#include <QString>

class QWidget;

namespace MessageBox {
// Shows the plain message box (one OK button, no icon) modally over parent and returns when the user
// has closed it.
void show(QWidget* parent, const QString& text, const QString& title);
} // namespace MessageBox
