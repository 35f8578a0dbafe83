#include "pages/mdlnavocommand.h"

std::string makecommandlist(const TSessionPtr&, const platform::RequestInfo*) { return {}; }

std::string makecommandinfo(const std::string& page, const TSessionPtr&) { return page; }

std::string getstart(const TSessionPtr&) {
  return "<h5 class=\"mt-8\">Keine Lage aktiv</h5><p>Aktuell wurde von Ihnen keine Lage "
         "ausgewählt.</p><p><a href=\"service.html?showlagesite=lageselect\" class=\"button "
         "bg-darkRed bg-dark-hover fg-white\">Zur Lageverwaltung</a></p>";
}

std::string replaceensincommand(const std::string& text) { return text; }
