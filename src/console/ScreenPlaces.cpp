/*
 * Puts a text on the message row in white and not reversed, whatever colour or reverse state an
 * earlier write left set.
 */
#include "console/ScreenPlaces.h"

#include "console/Colors.h"

namespace hueza {

void ShowMessage(Console& con, uint8_t lead, std::string_view first, std::string_view second, uint8_t trail) {
    con.MoveCursor(MessageColumn, MessageRow);
    con.SetColor(White);
    con.SetReverse(false);
    for (uint8_t i = 0; i < lead; ++i) con.Write(" ");
    con.Write(first);
    con.Write(second);
    for (uint8_t i = 0; i < trail; ++i) con.Write(" ");
}

}  // namespace hueza
