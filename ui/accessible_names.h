// Names and descriptions that screen readers announce for the elements of every window of the game.
#pragma once

class QWidget;

namespace vormika {

// Gives the window and its elements their accessible names and descriptions; call once its elements exist.
void NameAccessibleElements(QWidget* window);

// The same, done once an accessibility client is active (at once if one is): a window shown at start-up spends
// nothing on names no one reads.
void NameAccessibleElementsWhenAsked(QWidget* window);

}  // namespace vormika
