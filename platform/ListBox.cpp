#include "platform/ListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>

ListBox::ListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every item is one line of text: without this, selecting in a long list measures each item anew.
    setUniformItemSizes(true);
    connect(this, &QListWidget::currentRowChanged, this, &ListBox::onCurrentRowChanged);
}

void ListBox::appendItem(const QString& text)
{
    m_programWrite = true;
    addItem(text);
    m_programWrite = false;
}

void ListBox::removeAllItems()
{
    m_programWrite = true;
    clear();
    m_programWrite = false;
}

void ListBox::selectIndex(int index)
{
    m_programWrite = true;
    if (index >= 0 && index < count()) {
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
        setCurrentRow(-1);
        clearSelection();
    }
    m_programWrite = false;
}

int ListBox::selection() const
{
    const int row = currentRow();
    return row >= 0 && item(row)->isSelected() ? row : -1;
}

void ListBox::mousePressEvent(QMouseEvent* event)
{
    // A press on an item selects it and counts as one choice, whether or not it changes the row.
    m_userInput = true;
    QListWidget::mousePressEvent(event);
    m_userInput = false;
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()) && selection() >= 0)
        emit itemSelectedByUser();
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    // Arrows move the selection with the row; Space selects the row under the focus frame, which Tab
    // puts there without selecting it. Either way a new selection is one choice.
    const int before = selection();
    m_userInput = true;
    QListWidget::keyPressEvent(event);
    m_userInput = false;
    if (selection() >= 0 && selection() != before)
        emit itemSelectedByUser();
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index,
                                                              const QEvent* event) const
{
    // Ctrl+click must not leave the list without a selection: a list box selection is always replaced.
    if (index.isValid())
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return QListWidget::selectionCommand(index, event);
}

void ListBox::onCurrentRowChanged()
{
    if (m_programWrite || m_userInput || selection() < 0)
        return;
    emit itemSelectedByUser();
}
