// The template engine: reading templates, includes, masters, values, the
// order of the passes, conditions, the hide check and the small formatting tags.
#include "pagefixture.h"

#include "pages/mdlpageproducer.h"
#include "pages/textfile.h"
#include "pages/valueforms.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TemplateTest : public PageTest {};

TEST_F(TemplateTest, MissingTemplateAnswersItsPathOnly) {
  const std::string path = folder() + "html/fehlt.htm";
  EXPECT_EQ(makenewpage(path, "", nullptr, nullptr), "Seite " + path + " nicht vorhanden.");
  EXPECT_EQ(newlog(), std::vector<std::string>{"Fehler bei Laden der Vorlage \"" + path + "\"!"});
}

TEST_F(TemplateTest, ReadsTemplatesAnewAsWindows1252UnlessMarked) {
  // A Windows-1252 file with LF and CR line ends and no final line break.
  const std::string path = writetemplate("kodierung.htm", "F\xFCr\nalle\rda");
  EXPECT_EQ(makenewpage(path, "", nullptr, nullptr), "Für\r\nalle\r\nda\r\n");
  // A UTF-8 byte-order mark decides; the new text is read on the next call.
  writetemplate("kodierung.htm", "\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e\r\n");
  EXPECT_EQ(makenewpage(path, "", nullptr, nullptr), "Grüße\r\n");
}

TEST_F(TemplateTest, IncludesInsertRawFilesAndBuiltPages) {
  // kopf.htm has no include: it arrives raw and the including page's
  // replacement list applies to it. rahmen.htm includes another file: it
  // arrives as a page of its own, built with its own replacement list.
  writetemplate("inc/kopf.htm", "Kopf Musterstadt {VERSION}");
  writetemplate("inc/rahmen.htm", "Rahmen Musterstadt {inc}inc/fuss.htm{/inc}");
  writetemplate("inc/rahmen.htm.rep", "Musterstadt:=Rahmenstadt\r\n");
  writetemplate("inc/fuss.htm", "Fuss");
  writetemplate("inc/seite.htm.rep", "Musterstadt:=Seitenstadt\r\n");
  const std::string page = makenewpage(
      writetemplate("inc/seite.htm", "{inc}inc/kopf.htm{/inc}|{inc}inc\\rahmen.htm{/inc}|{inc}inc/kopf.htm{/inc}"),
      "", nullptr, nullptr);
  EXPECT_EQ(page, "Kopf Seitenstadt 2.7.0\r\n|Rahmen Rahmenstadt Fuss\r\n\r\n|Kopf Seitenstadt 2.7.0\r\n\r\n");
  EXPECT_TRUE(newlog().empty());
}

TEST_F(TemplateTest, FailingIncludeLeavesEveryIncludeOfThePassUnexpanded) {
  writetemplate("inc2/da.htm", "da");
  const std::string text = "{inc}inc2/da.htm{/inc} {inc}inc2/fehlt.htm{/inc}";
  EXPECT_EQ(includepage(text, "", nullptr, nullptr), text);
  const auto log = newlog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("Fehler bei Includepage: ")) << log[0];
}

TEST_F(TemplateTest, IncludeAndMasterCyclesStop) {
  writetemplate("kreis/a.htm", "A {inc}kreis/b.htm{/inc}");
  writetemplate("kreis/b.htm", "B {inc}kreis/a.htm{/inc}");
  const std::string included = makenewpage(folder() + "html/kreis/a.htm", "", nullptr, nullptr);
  EXPECT_TRUE(contains(included, "A {inc}kreis/b.htm{/inc}")) << included;
  EXPECT_GE(count(newlog(), "Fehler bei Includepage: "), 1);

  writetemplate("kreis/m1.htm", "{master}kreis/m2.htm{/master}eins {content}");
  writetemplate("kreis/m2.htm", "{master}kreis/m1.htm{/master}zwei {content}");
  const std::string mastered = makenewpage(folder() + "html/kreis/m1.htm", "", nullptr, nullptr);
  EXPECT_TRUE(contains(mastered, "{master}kreis/m2.htm{/master}")) << mastered;
  EXPECT_GE(count(newlog(), "Fehler bei Integration in Mastervorlage: "), 1);
}

TEST_F(TemplateTest, MasterPlacesTheContentAtEveryContentTag) {
  writetemplate("master/rahmen.htm", "<title>{VERSION}</title>[{CONTENT}][{content}]");
  const std::string page = makenewpage(
      writetemplate("master/seite.htm", "{master}master/rahmen.htm{/master}Inhalt {BENUTZER}"), "", nullptr, nullptr);
  EXPECT_EQ(page, "<title>2.7.0</title>[Inhalt Nicht angemeldet.\r\n][Inhalt Nicht angemeldet.\r\n]\r\n");

  // A missing master is built as the not-found text, which has no place for content.
  const std::string missing = folder() + "html/master/fehlt.htm";
  EXPECT_EQ(makemaster("{master}master/fehlt.htm{/master}Inhalt", "", nullptr, nullptr),
            "Seite " + missing + " nicht vorhanden.");
}

TEST_F(TemplateTest, ValuesWithAndWithoutSession) {
  const std::string text =
      "{LAGEID}|{FILTER}|{version}|{MELDUNG}|{ORGANISATION}|{FUNKTION}|{BENUTZER}|{ADMIN}|{SSID}|{USERLEVEL}|{start}";
  EXPECT_EQ(maketags(text, "Gespeichert", nullptr),
            "{LAGEID}|{FILTER}|2.7.0|Gespeichert|Feuerwehr Musterstadt||Nicht angemeldet.|0|0|0|{start}");
  EXPECT_EQ(maketags(text, "", session("gast")),
            "4|Nord|2.7.0||Feuerwehr Musterstadt|Einsatzleitung|mueller|gast|" + std::string(96, 'a') +
                "|gast|{start}");

  const std::string dated = maketags("{DATUM} {UHRZEIT}", "", nullptr);
  EXPECT_EQ(dated.size(), 19u) << dated;
  EXPECT_EQ(dated[2], '.');
  EXPECT_EQ(dated[13], ':');

  // The start panel needs a session; only the first, exactly spelled tag is replaced.
  EXPECT_TRUE(maketags("{START}{START}", "", session()).starts_with("<h5 class=\"mt-8\">Ihre Lage</h5>{sql}"));
  EXPECT_TRUE(maketags("{START}{START}", "", session()).ends_with("{START}"));
  EXPECT_EQ(maketags("[{START}]", "", nullptr), "[]");
}

// The map's tile source comes from zirarivada.ini: a URL template whose
// braces the template language must leave alone, and an attribution that
// reaches the page as text.
TEST_F(TemplateTest, MapTileSourceIsPageText) {
  Rizarudivudadoz& host = PageEnvironment::host();
  EXPECT_EQ(maketags("[{KARTENKACHELN}|{KARTENNAMENSNENNUNG}]", "", nullptr), "[|]");
  host.kartenkacheln = "https://kacheln.example/{z}/{x}/{y}.png?stil=\"hell\"&a=%1";
  host.kartennamensnennung = "<b>Â© Karten</b> {VERSION}";
  const std::string page = makenewpage(
      writetemplate("karte.htm", "<div data-kacheln=\"{KARTENKACHELN}\" data-namensnennung=\"{KARTENNAMENSNENNUNG}\">"),
      "", nullptr, nullptr);
  host.kartenkacheln.clear();
  host.kartennamensnennung.clear();
  EXPECT_EQ(page,
            "<div data-kacheln=\"https://kacheln.example/&#123;z&#125;/&#123;x&#125;/&#123;y&#125;.png?stil=&quot;hell&quot;"
            "&amp;a=&#37;1\" data-namensnennung=\"&lt;b&gt;Â© Karten&lt;/b&gt; &#123;VERSION&#125;\">\r\n");
}

TEST_F(TemplateTest, SessionValueSteersConditionAndHideCheck) {
  const std::string path = writetemplate(
      "geschuetzt.htm", "{if}\"{USERLEVEL}\"<>\"admin\"{then}{HIDE}{endif}Geheim f\xFCr {BENUTZER}");
  EXPECT_EQ(makenewpage(path, "", session("admin"), nullptr), "Geheim für mueller\r\n");
  EXPECT_EQ(makenewpage(path, "", session("gast"), nullptr), "<h1>Diese Seite ist für Sie gesperrt.</h1>");
  EXPECT_EQ(makenewpage(writetemplate("gesperrt.htm", "x {hide} y"), "", session("admin"), nullptr),
            "<h1>Diese Seite ist für Sie gesperrt.</h1>");
}

TEST_F(TemplateTest, Conditions) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"(<{if}"a"=="a"{then}ja{endif}>)", "<ja>"},
      {R"(<{if}"a"=="A"{then}ja{endif}>)", "<>"},
      {R"(<{if}"a"<>"b"{then}ja{endif}>)", "<ja>"},
      {R"(<{if}"a"<>"a"{then}ja{endif}>)", "<>"},
      {R"(<{if}"10">"9"{then}ja{endif}>)", "<ja>"},
      {R"(<{if}"9">"10"{then}ja{endif}>)", "<>"},
      {R"(<{if}"-3"<"2"{then}ja{endif}>)", "<ja>"},
      {R"(<{if}"3"<"2"{then}ja{endif}>)", "<>"},
      // a side that is no whole number stops the pass: that block and the rest stay
      {R"({if}"1"=="1"{then}a{endif}{if}"x">"1"{then}b{endif}{if}"1"=="1"{then}c{endif})",
       R"(a{if}"x">"1"{then}b{endif}{if}"1"=="1"{then}c{endif})"},
      // no operator or no {then}: the block goes; no {endif}: it stays
      {R"(<{if}"a"="a"{then}ja{endif}>)", "<>"},
      {R"(<{if}"a"=="a"ja{endif}>)", "<>"},
      {R"(<{if}"a"=="a"{then}ja>)", R"(<{if}"a"=="a"{then}ja>)"},
      // the first {endif} closes the first {if}
      {R"({if}"a"=="a"{then}1{if}"b"=="c"{then}2{endif}3{endif})", "1"},
      {"{IFLAGE}Lage{endiflage}", "Lage"},
  };
  for (const Case& c : cases) EXPECT_EQ(makeif(c.text), c.expected) << c.text;
}

// Links to a site only for a role that has it: the section showsite reads
// for the role (default for a role without one) names a template other than
// leer.htm.
TEST_F(TemplateTest, SiteLinksFollowTheRole) {
  const std::string text = "{ifsite}einsatz{then}<a>E</a>{else}E{endifsite}|{ifsite} start {then}S{endifsite}|"
                           "{ifsite}gesperrt{then}G{else}-{endifsite}|{ifsite}einsatz E{endifsite}|";
  EXPECT_EQ(maketags(text, "", session("admin")), "<a>E</a>|S|-||");
  EXPECT_EQ(maketags(text, "", session("gast")), "E|S|-||") << "a role without a section reads default";
  EXPECT_EQ(maketags(text, "", nullptr), "E|S|-||");

  // On situation pages "Einsatz #n" links only for a role with the incident site.
  const std::string lage = writetemplate("lage/ohneeinsatz.htm", "Einsatz #17");
  EXPECT_EQ(makenewpage(lage, "", session("gast"), nullptr), "Einsatz #17\r\n");
}

TEST_F(TemplateTest, ConditionsCompareValuesAsTyped) {
  // The value stands escaped in the condition and in the page; the condition
  // compares it as typed, and its operator is the one the template wrote.
  struct Case {
    const char* typed;     // request value, UTF-8
    const char* condition; // template bytes, Windows-1252
    bool kept;
  };
  const Case cases[] = {
      {"a&b", R"("{$x}"=="a&b")", true},
      {"a&b", R"("{$x}"<>"a&b")", false},
      {"<x>", R"("{$x}"=="<x>")", true},
      {"<x>", R"("{$x}"<>"&lt;x&gt;")", false},
      {"'", R"("{$x}"=="'")", true},
      {"\"", R"("{$x}"==""")", true},
      {"\"", R"("{$x}"=="&quot;")", true},
      {"50%", R"("{$x}"=="50%")", true},
      {"{", R"("{$x}"=="&#123;")", true},
      {"}", R"("{$x}"=="}")", true},
      {"\xC3\xA4\xE2\x82\xAC", "\"{$x}\"==\"\xE4\x80\"", true},
      {"\xC3\xA4\xE2\x82\xAC", "\"{$x}\"<>\"\xE4\x80\"", false},
      // a reference typed as such stays one
      {"&amp;", R"("{$x}"=="&")", false},
      {"&amp;", R"("{$x}"=="&amp;amp;")", true},
      // a value that spells an operator does not split the condition
      {R"(b"=="b)", R"("{$x}"<>"b")", true},
      {R"(b"=="b)", R"("{$x}"=="b")", false},
      {R"("==")", R"("{$x}"=="&quot;==&quot;")", true},
      {"12", R"("{$x}">"9")", true},
      {"12", R"("{$x}"<"9")", false},
  };
  for (const Case& c : cases) {
    const std::string path = writetemplate("bedingung.htm", "{if}" + std::string(c.condition) + "{then}[{$x}]{endif}");
    const auto req = request({{"x", c.typed}});
    EXPECT_EQ(makenewpage(path, "", nullptr, &req), c.kept ? "[" + htmlescape(c.typed) + "]\r\n" : "\r\n")
        << c.typed << " " << c.condition;
  }
  EXPECT_TRUE(newlog().empty());
}

TEST_F(TemplateTest, NobrStopAndHashes) {
  // the text between block tags is read only when both are in lower case
  EXPECT_EQ(replacenobr("{nobr}a<br>b<BR>c{/nobr}|{NOBR}a<br>b{/nobr}"), "abc|");
  EXPECT_EQ(replacenobr("{stop}Kurz###Lang{/stop}|{stop}Ganz{/stop}|x###y"), "Kurz <b>[...]</b>|Ganz|xy");
}

TEST_F(TemplateTest, ReplacementListAndTitle) {
  const std::string path = writetemplate("titel.htm", "<!-- Titel: Lage -->[{SEITENTITEL}] Musterstadt musterstadt");
  writetemplate("titel.htm.rep", "Musterstadt:=Neustadt\r\nohne Trenner\r\n");
  EXPECT_EQ(makenewpage(path, "", nullptr, nullptr), "<!-- Titel: Lage -->[ Lage ] Neustadt musterstadt\r\n");
  // The search text ends at the first ":=".
  writetemplate("liste.htm.rep", "a:=b:=c\r\n");
  EXPECT_EQ(replacefromfile(folder() + "html/liste.htm", "xa:=y"), "xb:=c:=y");
}

TEST_F(TemplateTest, ParametersAreInsertedOnceAndEscapedOutsideSql) {
  const auto req = request({{"einsatznummer", "17"}, {"name", "<b>\"Tom\" & 'Jerry'</b>"}, {"tag", "{$einsatznummer}"},
                            {"gross", "ABC"}});
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Nr. {$einsatznummer}/{$EINSATZNUMMER}", "Nr. 17/17"},
      {"[{$fehlt}]", "[]"},
      {"{$name}", "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt;"},
      {"{$tag}", "&#123;$einsatznummer&#125;"},
      {"{lower}{$gross}{/lower}", "abc"},
      {"{$einsatznummer} und {$offen", "17 und {$offen"},
  };
  for (const Case& c : cases) EXPECT_EQ(makeparams(c.text, nullptr, &req), c.expected) << c.text;
}

TEST_F(TemplateTest, ParameterValuesCannotPlantTagsForLaterPasses) {
  const auto req = request({{"q", "{file\"/etc/passwd\"}{tableau}1{/tableau}{sqlnavigation}x{/sqlnavigation}"}});
  const std::string page = makenewpage(writetemplate("suche.htm", "Suche: {$q}"), "", nullptr, &req);
  EXPECT_FALSE(contains(page, "openfile")) << page;
  EXPECT_FALSE(contains(page, "<table")) << page;
  EXPECT_EQ(readtextfile(folder() + "files.dat").value_or("").find("passwd"), std::string::npos);
  EXPECT_TRUE(newlog().empty());
}

} // namespace
