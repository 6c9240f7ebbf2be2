/*
 * Wraps a Win32 list box and subclasses it so its mouse and key input is seen before the list
 * handles it. A left press records whether it hit an item; when the button goes up, after the
 * list's own handling, the parent gets a WM_COMMAND carrying ItemClicked. Each key message is
 * bracketed by a counter and the selection before it. The parent hands these codes to
 * handleNotification, which tells clicks from key changes and raises selectedByUser.
 */
#include "ui/win32/window/Win32ListBox.h"

#include "ui/win32/Utf16.h"

#include <commctrl.h>

Win32ListBox::Win32ListBox(HWND list) : m_list(list)
{
    // The object's address rides as the subclass's reference data, which subclassProc casts back
    // on every message.
    SetWindowSubclass(m_list, subclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

Win32ListBox::~Win32ListBox()
{
    if (IsWindow(m_list))
        RemoveWindowSubclass(m_list, subclassProc, 0);
}

void Win32ListBox::appendItem(const std::string& text)
{
    SendMessageW(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf16::fromUtf8(text).c_str()));
}

void Win32ListBox::removeAllItems()
{
    SendMessageW(m_list, LB_RESETCONTENT, 0, 0);
}

void Win32ListBox::selectIndex(int index)
{
    // An index outside 0 .. itemCount()-1, such as -1, sends -1, which clears the selection.
    SendMessageW(m_list, LB_SETCURSEL, index >= 0 && index < itemCount() ? WPARAM(index) : WPARAM(-1), 0);
}

int Win32ListBox::selection() const
{
    const LRESULT selected = SendMessageW(m_list, LB_GETCURSEL, 0, 0);
    return selected == LB_ERR ? -1 : int(selected);
}

int Win32ListBox::itemCount() const
{
    const LRESULT count = SendMessageW(m_list, LB_GETCOUNT, 0, 0);
    return count == LB_ERR ? 0 : int(count);
}

void Win32ListBox::handleNotification(WORD code)
{
    if (code == ItemClicked) {
        // The list's own button-up handling has already set the selection, so a click on an item
        // finds it here.
        if (selection() >= 0)
            selectedByUser.raise();
        return;
    }
    // The list also sends LBN_SELCHANGE when a click ends, and Wine even for the item already selected;
    // clicks are counted by ItemClicked alone, so only a key's change of selection counts here.
    if (code == LBN_SELCHANGE && m_keysInProgress > 0 && selection() >= 0 &&
        selection() != m_selectionBeforeKey) {
        // Moving the baseline means a second LBN_SELCHANGE for the same selection, within the same
        // key message, raises nothing more.
        m_selectionBeforeKey = selection();
        selectedByUser.raise();
    }
}

bool Win32ListBox::isOnItem(LPARAM point) const
{
    // The halves are signed 16-bit client coordinates, so the short cast keeps a point left of or
    // above the list negative.
    const POINT at{short(LOWORD(point)), short(HIWORD(point))};
    const LRESULT hit = SendMessageW(m_list, LB_ITEMFROMPOINT, 0, point);
    // Below the last item LB_ITEMFROMPOINT still names the nearest item with a high word of 0.
    // With 3 items, a press under them yields item 2, whose rectangle then fails PtInRect, so the
    // answer is false.
    if (HIWORD(hit) != 0 || itemCount() == 0)
        return false;
    RECT item{};
    return SendMessageW(m_list, LB_GETITEMRECT, LOWORD(hit), reinterpret_cast<LPARAM>(&item)) != LB_ERR &&
           PtInRect(&item, at);
}

LRESULT CALLBACK Win32ListBox::subclassProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR self)
{
    auto* box = reinterpret_cast<Win32ListBox*>(self);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        box->m_pressedOnItem = box->isOnItem(lParam);
        break;
    case WM_LBUTTONUP: {
        const LRESULT result = DefSubclassProc(list, message, wParam, lParam);
        if (box->m_pressedOnItem) {
            box->m_pressedOnItem = false;
            SendMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), ItemClicked),
                         reinterpret_cast<LPARAM>(list));
        }
        return result;
    }
    case WM_KEYDOWN:
    case WM_CHAR: {
        // Only the outermost key message records the baseline, so default handling that re-enters
        // with another key keeps the first selection.
        if (box->m_keysInProgress++ == 0)
            box->m_selectionBeforeKey = box->selection();
        const LRESULT result = DefSubclassProc(list, message, wParam, lParam);
        --box->m_keysInProgress;
        return result;
    }
    case WM_NCDESTROY:
        // The subclass is dropped here because once the window is gone the destructor's IsWindow
        // check skips removal.
        RemoveWindowSubclass(list, subclassProc, 0);
        break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}
