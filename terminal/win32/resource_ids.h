// The numbers of the program's resources: shared by prelume.rc and the code
// that loads them.
#pragma once

#define PRELUME_ICON_ID 1
#define PRELUME_BACKGROUND_ID 101
#define PRELUME_LOGO_ID 102
#define PRELUME_CLOSE_GLYPH_ID 103
