#pragma once

#include "platform/Event.h"

#include <string>

// The playlist box: items in the order they were added, one selected item at a time.
// Only the user raises selectedByUser: a left click on an item (also on the one already selected), or a key
// that selects another item, each once. A right click changes nothing. Writes by the program raise nothing.
class ListBox
{
public:
    virtual ~ListBox() = default;

    virtual void appendItem(const std::string& text) = 0;
    virtual void removeAllItems() = 0;
    // Selects the item at a 0-based index; an index outside the list leaves no item selected.
    virtual void selectIndex(int index) = 0;
    // The selected item's 0-based index, -1 when none is selected.
    virtual int selection() const = 0;
    virtual int itemCount() const = 0;

    Event<> selectedByUser;
};
