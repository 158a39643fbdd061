#pragma once

class QWidget;
namespace ads {
class CDockWidget;
}

// Places the floating frame of a dock that nobody has placed over room (the window's docking area): without a window
// manager, or with one that leaves new windows where they are asked to be, the frame would open at the corner of the
// screen over the window's menu bar, sized by whatever the docking library last knew of the dock. The frame gets at
// least the size its panel asks for, at most the room's, and is centred in the room. A frame the user or a restored
// layout has placed stays where it is.
void vexaPlaceFloatingDock(ads::CDockWidget *dock, const QWidget *room);
