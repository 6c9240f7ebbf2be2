#include "ui/qt/window/QtListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>

QtListBox::QtListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every item is one line of text: without this, selecting in a long list measures each item anew.
    setUniformItemSizes(true);
    connect(this, &QListWidget::currentRowChanged, this, &QtListBox::onCurrentRowChanged);
}

void QtListBox::appendItem(const std::string& text)
{
    m_programWrite = true;
    addItem(QString::fromStdString(text));
    m_programWrite = false;
}

void QtListBox::removeAllItems()
{
    m_programWrite = true;
    clear();
    m_programWrite = false;
}

void QtListBox::selectIndex(int index)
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

int QtListBox::selection() const
{
    const int row = currentRow();
    return row >= 0 && item(row)->isSelected() ? row : -1;
}

void QtListBox::mousePressEvent(QMouseEvent* event)
{
    // Only the left button chooses: a right or middle press must not move the selection silently.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // A press on an item selects it and counts as one choice, whether or not it changes the row.
    m_userInput = true;
    QListWidget::mousePressEvent(event);
    m_userInput = false;
    if (itemAt(event->position().toPoint()) && selection() >= 0)
        selectedByUser.raise();
}

void QtListBox::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging with another button than the left would select the rows it passes over.
    if ((event->buttons() & Qt::LeftButton) || event->buttons() == Qt::NoButton)
        QListWidget::mouseMoveEvent(event);
}

void QtListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        QListWidget::mouseReleaseEvent(event);
    else
        event->accept();
}

void QtListBox::keyPressEvent(QKeyEvent* event)
{
    // Arrows move the selection with the row; Space selects the row under the focus frame, which Tab
    // puts there without selecting it. Either way a new selection is one choice.
    const int before = selection();
    m_userInput = true;
    QListWidget::keyPressEvent(event);
    m_userInput = false;
    if (selection() >= 0 && selection() != before)
        selectedByUser.raise();
}

QItemSelectionModel::SelectionFlags QtListBox::selectionCommand(const QModelIndex& index,
                                                              const QEvent* event) const
{
    // Ctrl+click must not leave the list without a selection: a list box selection is always replaced.
    if (index.isValid())
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return QListWidget::selectionCommand(index, event);
}

void QtListBox::onCurrentRowChanged()
{
    if (m_programWrite || m_userInput || selection() < 0)
        return;
    selectedByUser.raise();
}
