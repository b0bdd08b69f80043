#pragma once

#include <string>

namespace UI {
class View;
}

namespace keepsake::testing {

// Draws `view` at twice its size and compares it with the PNG at `reference`: it matches when no more than
// half a percent of the pixels differ by more than 16 in a channel. On a mismatch the test fails and names
// the picture this run drew. With KEEPSAKE_UPDATE_REFERENCES=1 the reference is rewritten instead (look at it).
void expectMatchesReference(const UI::View& view, const std::string& reference);

} // namespace keepsake::testing
