// Names and descriptions that screen readers announce for the elements of every window of the game.
#pragma once

class QWidget;

namespace vormika {

// Gives the window and its elements their accessible names and descriptions; call once its elements exist.
void NameAccessibleElements(QWidget* window);

}  // namespace vormika
