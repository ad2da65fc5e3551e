// GridLinesPane: the transparent overlay of a cell view that keeps, draws
// and hit-tests the lines between its cells. Each line is a band 5 pixels
// thick from its position; row lines are horizontal (their position is a
// y), column lines vertical. A fixed line cannot be dragged; the flag after
// the last line marks the last row (column) fixed. Points between the lines
// are not the pane's, so clicks there reach the cells below.
#pragma once

#include "framework/views/Pane.h"

#include <vector>

class GridLinesPane : public Pane {
public:
    explicit GridLinesPane(View* superview);

    // Adds a line (the positions stay sorted); its index from 1.
    int32_t AddLine(bool rows, int32_t position, bool fixed);
    void SetLinePosition(bool rows, int32_t n, int32_t position);
    void RemoveLine(bool rows, int32_t n);
    int32_t GetLinePosition(bool rows, int32_t n) const;
    int32_t CountLines(bool rows) const { return int32_t(Lines(rows).size()); }
    // Line n's fixed flag, or for n = count + 1 the last row's (column's).
    void SetLineFixed(bool rows, int32_t n, bool fixed);
    bool IsLineFixed(bool rows, int32_t n) const;
    // The index from 1 of the line at a position, 0 for none.
    int32_t IndexOfLine(bool rows, int32_t position) const;
    // The position of the line whose band holds the coordinate, else 0.
    int32_t FindRowLine(int32_t v) const;
    int32_t FindColumnLine(int32_t h) const;

    bool ContainsLocalPoint(int32_t h, int32_t v) override;
    bool ContainsPoint(int32_t h, int32_t v) override;
    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    int32_t GetCursorAt(EventRecord* event) override;
    Pane* FindTarget(int32_t h, int32_t v, bool forFocus) override;

private:
    const std::vector<int32_t>& Lines(bool rows) const { return rows ? rowLines_ : columnLines_; }
    std::vector<int32_t>& Lines(bool rows) { return rows ? rowLines_ : columnLines_; }
    std::vector<uint8_t>& Fixed(bool rows) { return rows ? rowFixed_ : columnFixed_; }
    const std::vector<uint8_t>& Fixed(bool rows) const { return rows ? rowFixed_ : columnFixed_; }
    // Whether a click on line n is taken without effect.
    bool IsLocked(bool rows, int32_t n) const;

    std::vector<int32_t> rowLines_, columnLines_;
    std::vector<uint8_t> rowFixed_, columnFixed_;
    uint8_t lastColumnFixed_ = 0, lastRowFixed_ = 0;
};
