/*
 * Turns log text into HTML-safe text by passing it through PrintableText first and then replacing
 * each of the five markup characters with a character reference.
 */
#include "console/html_text.h"

#include "runlog/text.h"

std::string HtmlText(const std::string& text) {
    const std::string shown = PrintableText(text);
    std::string html;
    // Each character becomes itself or a longer reference, so the result is never shorter than the
    // printable text.
    html.reserve(shown.size());
    for (char c : shown) {
        switch (c) {
            case '&': html += "&amp;"; break;
            case '<': html += "&lt;"; break;
            case '>': html += "&gt;"; break;
            case '"': html += "&quot;"; break;
            case '\'': html += "&#39;"; break;
            default: html += c;
        }
    }
    return html;
}
