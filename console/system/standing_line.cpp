/*
 * Tracks what the standing line needs on screen and returns the escape text that brings it there;
 * the caller writes it.
 */
#include "console/system/standing_line.h"

bool StandingLine::Set(const std::string& text) {
    if (text == text_) return due_;
    text_ = text;
    // A change needs a write only to take a shown line away or to draw a non-empty one.
    due_ = shown_ || !text_.empty();
    return due_;
}

std::string StandingLine::Clear() {
    if (!shown_) return {};
    shown_ = false;
    return std::string("\r") + ERASE_TO_LINE_END;
}

void StandingLine::Wrote(bool out, const std::string& text) {
    if (out && !text.empty()) open_ = text.back() != '\n';
    if (!text_.empty()) due_ = true;
}

std::string StandingLine::Draw() {
    due_ = false;
    // A text on standard output that did not end in a newline holds the line back until a later
    // text ends it.
    if (!text_.empty() && !open_) {
        shown_ = true;
        return "\r" + text_ + ERASE_TO_LINE_END;
    }
    if (text_.empty() && shown_) {
        shown_ = false;
        return std::string("\r") + ERASE_TO_LINE_END;
    }
    return {};
}
