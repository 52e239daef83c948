// Resource ids of the Windows window.
#pragma once

#define kIconApp 1
#define kGlyphStart 101
#define kGlyphStop 102
#define kGlyphHome 103
