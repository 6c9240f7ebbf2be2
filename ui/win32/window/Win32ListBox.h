#pragma once

#include "platform/ListBox.h"
#include "ui/win32/WindowsApi.h"

// 列表框1 on a Win32 LISTBOX. The list's own LB_ messages notify nobody. The user's choice is raised
// from what the list tells its parent (WM_COMMAND, through MainWindow): a left click on an item, also on
// the item already selected, when the button goes up; a key that selects another item. The list itself
// takes no right click as a choice.
class Win32ListBox : public ListBox
{
public:
    // Sent by the list to its parent, in WM_COMMAND beside the LBN_ codes, when a left click on an item ends.
    static constexpr WORD ItemClicked = 0x0100;

    explicit Win32ListBox(HWND list);
    ~Win32ListBox() override;
    Win32ListBox(const Win32ListBox&) = delete;
    Win32ListBox& operator=(const Win32ListBox&) = delete;

    HWND handle() const { return m_list; }

    void appendItem(const std::string& text) override;
    void removeAllItems() override;
    void selectIndex(int index) override;
    int selection() const override;
    int itemCount() const override;

    // A WM_COMMAND notification code from the list.
    void handleNotification(WORD code);

private:
    static LRESULT CALLBACK subclassProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);
    bool isOnItem(LPARAM point) const;

    HWND m_list;
    bool m_pressedOnItem = false;
    int m_keysInProgress = 0;
    int m_selectionBeforeKey = -1;
};
