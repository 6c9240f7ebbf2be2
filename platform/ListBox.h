#pragma once

#include <QListWidget>

// The playlist box: items in the order they were added, one selected item at a time.
// Only the user raises itemSelectedByUser: a click on an item (also on the one already selected), or a
// key that selects another item (arrows, Space on the focus frame), each once. Selections written by the
// program raise nothing.
class ListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    void appendItem(const QString& text);
    void removeAllItems();
    // Selects the item at a 0-based index; an index outside the list leaves no item selected.
    void selectIndex(int index);
    // The selected item's 0-based index, -1 when none is selected.
    int selection() const;
    int itemCount() const { return count(); }

signals:
    void itemSelectedByUser();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    void onCurrentRowChanged();

    bool m_programWrite = false;
    bool m_userInput = false; // a mouse press or key press is being handled and raises the event itself
};
