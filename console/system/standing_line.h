// The standing line of a terminal: one line kept below everything else that
// is written, rewritten in place (how long a wait has run). What the output's
// thread writes around its other texts so that the two never mix: the line
// is taken off the screen before any other text, and drawn again once that
// text is out. It is never drawn over a line that a text left open (a
// progress bar, a question waiting for its answer).
#pragma once

#include <string>

// Clears from the cursor to the end of its line (ECMA-48 EL). The Windows
// console program performs it with the console's own calls.
constexpr char ERASE_TO_LINE_END[] = "\x1b[K";

class StandingLine {
   public:
    // The line's text (one line, printable); empty: no line. True when the
    // screen needs a write for it (Draw).
    bool Set(const std::string& text);
    // What goes to standard output before another text: the line taken off
    // the screen, or nothing when it is not shown.
    std::string Clear();
    // A text went to standard output (`out`) or standard error: whether the
    // line it ends on is left open, and whether the standing line is to be
    // drawn again (Due).
    void Wrote(bool out, const std::string& text);
    // Whether Draw has something to write.
    bool Due() const { return due_; }
    // What brings the screen up to date: the line drawn in place, taken off,
    // or nothing.
    std::string Draw();

   private:
    std::string text_;
    bool shown_ = false;  // on the screen now, as text_ or an earlier text
    bool due_ = false;
    bool open_ = false;  // standard output's last text left its line open
};
