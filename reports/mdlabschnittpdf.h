#pragma once
// The communication plan of an incident: the incident command box joined to
// one box per section, drawn on landscape A4 pages, five sections a page.
#include "platform/httptypes.h"

#include <string>

class QPainter;

struct KommplanSection {
  std::string bezeichnung, rufname, eal, kanal;
};

// The PDF as the response's content, or a German text when there is none.
void dokommplan(const std::string& einsatznummer, const std::string& organisation,
                const std::string& organisation2, platform::ResponseInfo& response);
// One section's box with its link up to the bus, at (x, y).
void drawea(QPainter& canvas, double x, double y, const KommplanSection& section);
// The tactical sign: the pictogram of a staging area for "BSR", else a yellow
// box with the caption.
void drawtz(QPainter& canvas, const std::string& caption, double x, double y);
