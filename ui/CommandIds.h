// Command numbers of the window: each menu item, toolbar button and key sends
// one, and the string table holds its prompt under the same number.
#pragma once

namespace ui {

enum CommandId : int {
    ID_SEPARATOR = 0,

    IDR_MAINFRAME = 128, // the document template string
    AFX_IDS_APP_TITLE = 57344,
    AFX_IDS_IDLEMESSAGE = 57345,

    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FILE1 = 57616, // the recent-file entries run on from here
    ID_FILE_MRU_LAST = 57631,

    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,

    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,

    ID_INDICATOR_CAPS = 59137,
    ID_INDICATOR_NUM = 59138,
    ID_INDICATOR_SCRL = 59139,

    // The viewer's commands, one number a row of its table in order
    // (base/ViewerKeys.h), from the first number of the program's own.
    ID_VIEWER_FIRST = 32768,

    ID_VIEW_TOOLBAR = 59392, // also the toolbar's identifier
    ID_VIEW_STATUS_BAR = 59393, // also the status bar's identifier
};

// How many files the recent-file list holds.
inline constexpr int kRecentFileCount = 4;

} // namespace ui
