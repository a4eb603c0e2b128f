#pragma once

// The main window as designed, which its parts lay out: its client area, the width its
// toolbar was laid out for, and the run panel, splitter and Books list beside the viewer.
constexpr int DesignClientWidth = 1072;
constexpr int DesignClientHeight = 688;
constexpr int RightPanelWidth = 248;
constexpr int SplitterWidth = 4;
constexpr int BooksPanelHeight = 190;
