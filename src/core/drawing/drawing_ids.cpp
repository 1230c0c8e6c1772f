/*
 * Makes "d_"-prefixed drawing identities, and fresh drawings that carry one with the given tool,
 * colour and width and no anchors.
 */
#include <utility>

#include "core/base/record_id.h"
#include "core/drawing/drawing.h"

namespace kvale {

std::string newDrawingId() {
    return newRecordId("d_");
}

Drawing newDrawing(DrawingTool tool, std::string color, double width) {
    Drawing drawing;
    drawing.id = newDrawingId();
    drawing.tool = tool;
    drawing.color = std::move(color);
    drawing.width = width;
    return drawing;
}

}  // namespace kvale
