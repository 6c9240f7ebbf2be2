#pragma once

#include "platform/ListBox.h"

#include <QListWidget>

// The playlist box on a QListWidget, with a list box's rules: a left click on an item (also on the one
// already selected) or a key that selects another item (arrows, Space on the focus frame) raises
// selectedByUser once; the other mouse buttons leave the selection alone; selections written by the
// program raise nothing.
class QtListBox : public QListWidget, public ListBox
{
    Q_OBJECT
public:
    explicit QtListBox(QWidget* parent = nullptr);

    void appendItem(const std::string& text) override;
    void removeAllItems() override;
    void selectIndex(int index) override;
    int selection() const override;
    int itemCount() const override { return count(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    void onCurrentRowChanged();

    bool m_programWrite = false;
    bool m_userInput = false; // a mouse press or key press is being handled and raises the event itself
};
