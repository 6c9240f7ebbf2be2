#pragma once

#include "platform/MessageBox.h"

class QWidget;

// The plain message box on QMessageBox, modal over its owner.
class QtMessageBox : public MessageBox
{
public:
    explicit QtMessageBox(QWidget* owner) : m_owner(owner) {}

    void show(const std::string& text, const std::string& title) override;

private:
    QWidget* m_owner = nullptr;
};
