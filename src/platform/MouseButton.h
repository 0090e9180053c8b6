// The mouse button of a click, shared by the program's controls and the thumbnails browser.
#pragma once

enum TMouseButton { mbLeft, mbRight, mbMiddle };
