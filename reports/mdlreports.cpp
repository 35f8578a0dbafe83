/*
 * makereport answers a report request. The name "kommplan" is drawn as the communication plan. Any
 * other name must be a file of reports/: getreport builds it into HTML through the template
 * engine, checkstriped turns its stripe markers into row backgrounds, and doreport renders the PDF
 * into a temporary file whose bytes become the response. A failure caught on this path ends in
 * answerfailure, so the answer is either the PDF or an HTML page with a German message.
 * saveeinsatzbericht writes the PDF to the folder named in the ini file instead of answering it.
 */
#include "reports/mdlreports.h"

#include "host/mdlLogFile.h"
#include "host/mdlUniversal_Datenverarbeitung.h"
#include "host/vudided_ave.h"
#include "pages/mdlpageproducer.h"
#include "pages/valueforms.h"
#include "platform/inifile.h"
#include "reports/htmltopdf.h"
#include "reports/mdlabschnittpdf.h"
#include "reports/pdfcanvas.h"

#include <filesystem>
#include <stdexcept>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

// At most this many markers are replaced; any beyond the 5001st stay in the HTML as they are.
constexpr int kMaxStripes = 5001;

// A report name from the request names a file directly in reports/: no
// folder, no way out of it.
bool isreportname(const std::string& name) {
  // Rejects the empty name and any name holding a path separator, a colon, a NUL or "..", so
  // reportpath stays directly inside reports/.
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos &&
         name.find('\0') == std::string::npos && name.find("..") == std::string::npos;
}

std::string reportpath(const std::string& name) {
  // The folder and "reports/" are joined without adding a separator; the name "einsatz" ends in
  // reports/einsatz.txt.
  return Rizarudivudadoz::instance()->programFolder() + "reports/" + name + ".txt";
}

// A report that could not be made: a readable page, never a broken file
// typed as PDF.
void answerfailure(ResponseInfo& response, const std::string& text) {
  // The type and the stream are cleared so that the page text is what gets answered, whatever an
  // earlier step had set.
  response.contentType.clear();
  response.contentStream = {};
  // The text is escaped because it can hold the report name from the request or an exception
  // message.
  response.contentText = "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"windows-1252\">"
                         "<title>Bericht</title></head><body><p>" +
                         htmlescape(text) + "</p></body></html>";
}

} // namespace

void makereport(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string name = request.param("name");
    // This report has no template file; it is drawn directly, with an empty second organisation.
    if (name == "kommplan")
      return dokommplan(request.param("einsatznummer"), Rizarudivudadoz::instance()->organisation, "", response);
    // The name is checked before the path is built, so is_regular_file never probes outside
    // reports/.
    if (!isreportname(name) || !std::filesystem::is_regular_file(reportpath(name)))
      return answerfailure(response, "Der Bericht \"" + name + "\" ist nicht vorhanden.");
    // getreport returns empty after any failure it has logged, and the next line treats empty as a
    // failed report.
    const std::string html = checkstriped(getreport(name, request, response, session));
    if (html.empty() || !doreport(html, Rizarudivudadoz::instance()->organisation, request.param("titel"),
                                  response, request))
      answerfailure(response, "Der Bericht \"" + name + "\" konnte nicht erstellt werden.");
  } catch (const std::exception& e) {
    // Exceptions from the template engine or the parameters end here: they are logged, then
    // answered as a page that holds the message.
    addlogsync(std::string("Fehler bei \"Makereport\". (") + e.what() + ")");
    answerfailure(response, std::string("Der Bericht konnte nicht erstellt werden: ") + e.what());
  }
}

std::string getreport(const std::string& name, RequestInfo& request, ResponseInfo&,
                      const TSessionPtr& session) {
  try {
    // The checks repeat those of makereport because getreport is public and may be given any name.
    if (!isreportname(name)) throw std::runtime_error("Ungültiger Berichtsname: " + name);
    if (!std::filesystem::is_regular_file(reportpath(name)))
      throw std::runtime_error("Der Bericht " + name + " ist nicht vorhanden.");
    return restorerawvalues(makenewpage(reportpath(name), "", session, &request));
  } catch (const std::exception& e) {
    addlogsync(std::string("Fehler bei \"Getreport\". (") + e.what() + ")");
    // Empty stands for failure, so a template that builds to nothing looks the same to makereport.
    return {};
  }
}

std::string checkstriped(std::string html) {
  static const std::string marker = "{STRIPPED}";
  std::size_t at = 0;
  // Markers are counted from 0: even ones become nothing, odd ones the grey background, so the
  // second, fourth, sixth row turn grey.
  for (int count = 0; count < kMaxStripes; ++count) {
    at = html.find(marker, at);
    if (at == std::string::npos) break;
    const std::string stripe = count % 2 == 1 ? " background: #E9E9E9;" : "";
    html.replace(at, marker.size(), stripe);
    // The search resumes after the inserted text, so a replacement is never searched again; the
    // empty one leaves at where it was.
    at += stripe.size();
  }
  return html;
}

bool doreport(const std::string& html, const std::string& header1, const std::string& header2,
              ResponseInfo& response, const RequestInfo& request) {
  try {
    // The temporary file goes as soon as the PDF is in the answer: reports
    // of a long operation do not pile up on disk.
    const bool landscape = request.param("format") == "quer";
    // If htmltopdf throws, the exception reaches the catch before the assignment, so the response
    // is not touched.
    response.contentStream = platform::ContentStream::fromBytes(temporarypdf([&](const std::string& file) {
      htmltopdf(file, html, header1, header2, landscape, Rizarudivudadoz::instance()->programFolder());
    }));
    // The type is set only once the bytes are in place.
    response.contentType = "application/pdf";
    return true;
  } catch (const std::exception& e) {
    addlogsync(std::string("Fehler bei \"doreport\". (") + e.what() + ")");
    return false;
  }
}

bool saveeinsatzbericht(const std::string& html, const RequestInfo& request) {
  try {
    const auto* host = Rizarudivudadoz::instance();
    const std::string key = request.param("keyvalue");
    // The incident number becomes part of a file name: letters, digits,
    // "-" and "_" only.
    if (key.empty() || key.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ-_") != std::string::npos)
      throw std::runtime_error("Ungültige Einsatznummer: " + key);
    // The folder is joined directly to the file name, so a configured path needs its own trailing
    // separator; an empty one gives a relative file.
    const std::string folder = host->ini->readString("Einsatzbericht", "Pfad", "");
    // Key 4711 gives a file name of the form yyyy_mm_dd_4711.pdf.
    const std::string file = folder + localtimetext("%Y_%m_%d") + "_" + key + ".pdf";
    // The saved report is always landscape, with the incident number as its first header line.
    htmltopdf(file, html, "Einsatzbericht - Nummer " + key, host->organisation, true, host->programFolder());
    return true;
  } catch (const std::exception& e) {
    addlogsync(std::string("Fehler bei \"saveeinsatzbericht\". (") + e.what() + ")");
    return false;
  }
}
