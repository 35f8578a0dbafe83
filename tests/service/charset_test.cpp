// Typed text through the forms of the default installation and back over
// HTTP, byte for byte: on a database of today (Windows-1252 columns) and on
// one of an older installation (ISO-8859-1 columns, which take the closest
// form of what they cannot hold). Pages and fragments stay out of the
// browser's cache; files do not.
#include "servicefixture.h"

#include "platform/textcodec.h"

#include <regex>

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct TypedText {
  std::string typed;        // as typed (UTF-8 here, Windows-1252 on the wire)
  std::string shownWin1252; // the bytes of the answer
  std::string shownLatin1;
};

const TypedText kTexts[] = {
    {"Straße – „Einsatz“ 5 €", "Stra\xDF" "e \x96 \x84" "Einsatz\x93 5 \x80",
     "Stra\xDF" "e - &quot;Einsatz&quot; 5 EUR"},
    {"Rock’n’Roll … Œl ™ Äöü", "Rock\x92n\x92Roll \x85 \x8Cl \x99 \xC4\xF6\xFC",
     "Rock&#39;n&#39;Roll ... OEl (TM) \xC4\xF6\xFC"},
    // A character beyond Windows-1252, as a browser sends it from a page in it.
    {"Florian &#128658; ‚x‘", "Florian &#128658; \x82x\x91", "Florian &#128658; &#39;x&#39;"},
};

class TypedTextTest : public DispatcherService, public testing::WithParamInterface<const char*> {
protected:
  void SetUp() override { startAsDispatcher(GetParam()); }

  const std::string& shown(const TypedText& text) const {
    return std::string(GetParam()) == "ISO8859_1" ? text.shownLatin1 : text.shownWin1252;
  }
};

TEST_P(TypedTextTest, EveryFormStoresAndShowsTheText) {
  for (const TypedText& text : kTexts) {
    const HttpReply created = post({{"action", "createeinsatz"},
                                    {"target", "einsatz"},
                                    {"fieldMELDUNG", text.typed},
                                    {"fieldMELDENDER", text.typed}});
    std::smatch number;
    ASSERT_TRUE(std::regex_search(created.body, number, std::regex("data-einsatznummer=\"(\\d+)\"")))
        << created.body;
    const std::string nr = number[1];
    EXPECT_TRUE(contains(created.body, "<dd>" + shown(text) + "</dd>")) << created.body;

    EXPECT_EQ(post({{"action", "saveeinsatzverlauf"}, {"einsatznummer", nr}, {"typ", "Dokumentation"},
                    {"eintrag", text.typed}})
                  .body,
              "ok");
    EXPECT_EQ(post({{"action", "newabschnitt"}, {"einsatznummer", nr}, {"bezeichnung", text.typed}}).body, "ok");
    const HttpReply wachbuch = post({{"action", "savewachbuch"}, {"fieldTYP", "Information"},
                                     {"fieldEINTRAG", text.typed}});
    EXPECT_TRUE(contains(wachbuch.body, "<td>" + shown(text) + "</td>")) << wachbuch.body;

    const HttpReply view = get("/service.html?showsite=einsatz&einsatznummer=" + nr);
    EXPECT_EQ(view.header("Content-Type"), "text/html; charset=ISO-8859-1");
    EXPECT_TRUE(contains(view.body, "<dt>Meldung</dt><dd>" + shown(text) + "</dd>")) << view.body;
    EXPECT_TRUE(contains(view.body, "<dt>Meldender</dt><dd>" + shown(text) + "</dd>")) << view.body;
    EXPECT_TRUE(contains(get("/service.html?ajax=einsatz_verlauf&einsatznummer=" + nr).body,
                         "data-label=\"Eintrag\">" + shown(text) + "</td>"));
    EXPECT_TRUE(contains(get("/service.html?ajax=einsatz_abschnitte&einsatznummer=" + nr).body,
                         "value=\"" + shown(text) + "\""));
    EXPECT_TRUE(contains(get("/service.html?showsite=wachbuch").body, "<td>" + shown(text) + "</td>"));
  }
  EXPECT_FALSE(contains(service_.log(), "Fehler")) << service_.log();
}

INSTANTIATE_TEST_SUITE_P(Charsets, TypedTextTest, testing::Values("WIN1252", "ISO8859_1"));

class CachingTest : public DispatcherService {
protected:
  void SetUp() override { startAsDispatcher(kDatabaseCharset); }
};

// After logging out, the browser's Back button must not find a page in its
// cache; files are kept and asked for again (tests/service/staticcaching_test).
TEST_F(CachingTest, PagesAndFragmentsAreNotStoredFilesAre) {
  for (const char* target : {"/css/style.css", "/js/elw.js", "/tz_feuerwehr_fuehrung.png"}) {
    const HttpReply file = get(target);
    EXPECT_FALSE(file.body.empty()) << target;
    EXPECT_EQ(file.header("Cache-Control"), "no-cache") << target;
    EXPECT_FALSE(file.header("ETag").empty()) << target;
  }
  // The last ones answer without the session, which logout ends.
  for (const char* target : {"/service.html?showsite=wachbuch", "/service.html?ajax=einsatz_verlauf&einsatznummer=1",
                             "/service.html?action=logout", "/", "/service.html?ajax=start"})
    EXPECT_EQ(get(target).header("Cache-Control"), "no-store") << target;
}

} // namespace
