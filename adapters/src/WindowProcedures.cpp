// Window procedures: the numbers that stand for them, replacing a window's own, calling one, and
// packing a point into a message.
#include <cstddef>
#include <vector>

#include "WindowTable.h"

namespace encryptor {

namespace {

// Every procedure ever given a number, process-wide as the numbers stay valid for the program's
// life; index 0 is no procedure.
std::vector<WNDPROC>& Procedures() {
    static std::vector<WNDPROC> instance{nullptr};
    return instance;
}

}  // namespace

LONG AddressOf(WNDPROC procedure) {
    std::vector<WNDPROC>& procedures = Procedures();
    for (std::size_t i = 1; i < procedures.size(); ++i) {
        if (procedures[i] == procedure) {
            return static_cast<LONG>(i);
        }
    }
    procedures.push_back(procedure);
    return static_cast<LONG>(procedures.size() - 1);
}

LONG MakePointParam(int x, int y) {
    return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
}

LONG SetWindowLongA(HWND hwnd, LONG nIndex, LONG dwNewLong) {
    window_table::Window* window = window_table::Find(hwnd);
    if (nIndex != GWL_WNDPROC || !window) {
        return 0;
    }
    const LONG previous = window->procedure;
    window->procedure = dwNewLong;
    return previous;
}

LONG CallWindowProcA(LONG lpPrevWndFunc, HWND hwnd, LONG uMsg, LONG wParam, LONG lParam) {
    const std::vector<WNDPROC>& procedures = Procedures();
    if (lpPrevWndFunc <= 0 || static_cast<std::size_t>(lpPrevWndFunc) >= procedures.size()) {
        return 0;
    }
    return procedures[static_cast<std::size_t>(lpPrevWndFunc)](hwnd, uMsg, wParam, lParam);
}

}  // namespace encryptor
