// Text from a log made safe for an HTML page: as PrintableText shows it on
// a terminal (controls, bidirectional overrides and bytes that are not
// UTF-8 as \xNN), and then with & < > " ' as character references, so that
// it is text in an element or a quoted attribute, never markup.
#pragma once

#include <string>

std::string HtmlText(const std::string& text);
