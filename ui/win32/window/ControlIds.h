#pragma once

// The window's controls, menu items and timer, numbered after the controls of the window's definition
// (按钮1 .. 按钮7, 列表框1, 滑块条1, 标签1, 时钟1). Clear of IDOK and IDCANCEL, which the dialog keys send.
enum ControlId : int {
    ID_BUTTON1_EXIT = 101,      // 按钮1 "退出"
    ID_BUTTON2_PLAY = 102,      // 按钮2 "播放"
    ID_BUTTON3_OPEN = 103,      // 按钮3 "打开"
    ID_BUTTON4_STOP = 104,      // 按钮4 "停止"
    ID_BUTTON5_TRAY = 105,      // 按钮5 "托盘图标"
    ID_BUTTON6_DELETE = 106,    // 按钮6 "删除"
    ID_BUTTON7_CLEAR = 107,     // 按钮7 "清除列表"
    ID_LISTBOX1_PLAYLIST = 111, // 列表框1
    ID_SLIDER1_POSITION = 121,  // 滑块条1
    ID_LABEL1_CREDIT = 131,     // 标签1
    ID_TIMER1_PROGRESS = 141,   // 时钟1
    ID_MENU_FILE_OPEN = 201,    // 文件 / 打开
    ID_MENU_FILE_EXIT = 202,    // 文件 / 退出
    ID_MENU_HELP_AUTHOR = 203,  // 帮助 / 作者
    ID_MENU_HELP_FILE = 204,    // 帮助 / 帮助文件
};
