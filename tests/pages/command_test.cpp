// The situation command's fragments over the fixture database: the message
// list with its paging and states, the header counter, the start panel and
// links for incident references. Situations, messages and recipients are
// written directly; the session works in situation 4 as "Einsatzleitung".
#include "pagefixture.h"

#include "pages/mdlnavocommand.h"
#include "pages/mdlpageproducer.h"
#include "situation/mdllage.h"

#include <string>

namespace {

// The icon that names a recipient's state in its badge.
std::string icon(const std::string& name, const std::string& word) {
  // Builds the exact markup the list prints for a state icon, including the trailing non-breaking
  // space, so badge expectations can be assembled from an icon name and a label.
  return "<i class=\"" + name + " zustand\" role=\"img\" aria-label=\"" + word + "\" title=\"" + word + "\"></i>&nbsp;";
}

// Helpers insert rows into the shared test database with literal SQL. list() renders the message
// list for the fixture session, which works in situation 4 as "Einsatzleitung".
class CommandTest : public PageTest {
protected:
  // Clears every table the tests write, so each test starts with no situations, messages or
  // recipients.
  void TearDown() override {
    PageEnvironment::db().execAll(
        {"DELETE FROM LF_NACHRICHTEN", "DELETE FROM LF_NACHRICHTEN_EMPF", "DELETE FROM LF_LAGEN",
         "DELETE FROM LF_FUNKTIONEN_LAGE"});
    // The section table exists only if sectiontables() created it, so it is dropped only then.
    if (sections_) PageEnvironment::db().exec("DROP TABLE ABSCHNITTSVERWALTUNG");
  }

  // Released sections come with a later schema update than the fixture's.
  void sectiontables() {
    TestDatabase& db = PageEnvironment::db();
    db.exec("CREATE TABLE ABSCHNITTSVERWALTUNG (ID INTEGER NOT NULL PRIMARY KEY, BEZEICHNUNG VARCHAR(200), "
            "AL_RUFNAME VARCHAR(50), AL_KANAL VARCHAR(50), CLOSE_TIME TIMESTAMP, DIVUDUZ_FUNKTION FUNKTION)");
    sections_ = true;
    // TearDown drops the section table but not this column, so a later test may find the column
    // already present and must not add it twice.
    if (db.value("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'EINSAETZE' "
                 "AND RDB$FIELD_NAME = 'ABSCHNITT_ID'") == "0")
      db.exec("ALTER TABLE EINSAETZE ADD ABSCHNITT_ID INTEGER");
  }
  static void exec(const std::string& sql) { PageEnvironment::db().exec(sql); }

  // A situation open to every function unless told otherwise.
  static void situation(int id, int aktiv = 1, int allfunktions = 1) {
    // The name is derived from the id: situation(4) inserts 'Lage 4'. aktiv=0 closes the
    // situation, and allfunktions=0 admits only functions listed in LF_FUNKTIONEN_LAGE.
    exec("INSERT INTO LF_LAGEN (ID, NAME, AKTIV, ALLFUNKTIONS) VALUES (" + std::to_string(id) + ", 'Lage " +
         std::to_string(id) + "', " + std::to_string(aktiv) + ", " + std::to_string(allfunktions) + ")");
  }
  static void message(int id, int lage, const std::string& columns = "", const std::string& values = "") {
    // NUMMER equals the id, and subject and text are 'Betreff <id>' and 'Text <id>', which
    // assertions search for. Extra columns and values must each begin with a comma, for example ",
    // VORRANG" and ", 'B'".
    exec("INSERT INTO LF_NACHRICHTEN (ID, LAGE, NUMMER, ADD_FUNKTION, ADD_USER, BETREFF, INHALT" + columns +
         ") VALUES (" + std::to_string(id) + ", " + std::to_string(lage) + ", " + std::to_string(id) +
         ", 'S2', 'meier', 'Betreff " + std::to_string(id) + "', 'Text " + std::to_string(id) + "'" + values + ")");
  }
  static void recipient(int nachricht, const std::string& empfaenger, const std::string& typ,
                        const std::string& status, int lage = 4) {
    // The default situation 4 matches the session's. Typ 'E' and 'I' lead to different buttons and
    // badge colours.
    exec("INSERT INTO LF_NACHRICHTEN_EMPF (LAGE, NACHRICHT, TYP, EMPFAENGER, STATUS) VALUES (" +
         std::to_string(lage) + ", " + std::to_string(nachricht) + ", '" + typ + "', '" + empfaenger + "', '" +
         status + "')");
  }
  static std::string list(ParamList params = {}) {
    // The request is a local whose address is passed, so it lives only for this call.
    const platform::RequestInfo req = request(params);
    return makecommandlist(session(), &req);
  }
  static int rows(const std::string& html) {
    int count = 0;
    // Each rendered message row opens with a tr id attribute, so counting those openings counts
    // the rows.
    for (auto at = html.find("<tr id=\""); at != std::string::npos; at = html.find("<tr id=\"", at + 1)) ++count;
    return count;
  }

private:
  // Set by sectiontables() so that TearDown knows to drop the extra table.
  bool sections_ = false;
};

TEST_F(CommandTest, SituationWithoutMessagesGivesAnEmptyList) {
  // The only message lies in situation 5, which the session does not work in.
  message(1, 5);
  EXPECT_EQ(list(), "");
  // An empty list is not an error: nothing containing "Fehler" is logged.
  EXPECT_EQ(count(newlog(), "Fehler"), 0);
}

TEST_F(CommandTest, PagesOfTwentyFiveNewestFirst) {
  // Thirty messages in situation 4 give a first page with ids 30 down to 6 and a second page, at
  // skip=25, with 5 down to 1. Message 31 is in situation 5 and appears on neither page.
  for (int id = 1; id <= 30; ++id) message(id, 4);
  message(31, 5);
  const std::string first = list();
  EXPECT_EQ(rows(first), 25);
  // Position 0 means the newest row opens the fragment with nothing before it.
  EXPECT_EQ(first.find("<tr id=\"eintrag30\">"), 0u);
  EXPECT_NE(first.find("<tr id=\"eintrag6\">"), std::string::npos);
  EXPECT_EQ(first.find("<tr id=\"eintrag5\">"), std::string::npos);
  EXPECT_EQ(first.find("eintrag31"), std::string::npos);

  const std::string second = list({{"skip", "25"}});
  EXPECT_EQ(rows(second), 5);
  EXPECT_EQ(second.find("<tr id=\"eintrag5\">"), 0u);
  EXPECT_NE(second.find("<tr id=\"eintrag1\">"), std::string::npos);
}

TEST_F(CommandTest, SkipThatIsNoWholeNumberIsRefused) {
  message(1, 4);
  // Each non-numeric, negative or fractional skip gives an empty list and logs one error, hence
  // four log entries below.
  for (const char* skip : {"abc", "1 OR 1=1", "-1", "2.5"}) {
    EXPECT_EQ(list({{"skip", skip}}), "") << skip;
  }
  EXPECT_EQ(count(newlog(), "Fehler bei Makecommandlist: "), 4);
}

TEST_F(CommandTest, RowShowsPriorityAttachmentReferenceAndRouting) {
  // The VORRANG letter sets colour and label: B is Blitz, S is Sofort and A is Vorrang A, and the
  // unknown X gets neither. A numeric BEZUG becomes a link to that message, while other text stays
  // plain.
  message(1, 4, ", VORRANG, ANLAGE, BEZUG, VON, AN, ART", ", 'B', 1, '7', 'Polizei', 'S3', 'Funk'");
  message(2, 4, ", VORRANG, BEZUG", ", 'S', 'siehe oben'");
  message(3, 4, ", VORRANG, VON", ", 'A', 'Leitstelle'");
  message(4, 4, ", VORRANG", ", 'X'");
  const std::string html = list();
  EXPECT_NE(html.find("<tr id=\"eintrag1\">\r\n<td style=\"width: 50px; background:#FE5C5C;\">1"
                      "<i class=\"mif-attachment\" role=\"img\" aria-label=\"mit Anhang\" title=\"mit Anhang\"></i>"
                      "<br><small class=\"vorrang\">Blitz</small><br><small><a href=\"javascript:showlageeintrag(7)\">"
                      "<i class=\"mif-chevron-right\"></i> 7</a></small><td style=\"width: 120px;\"><small>"),
            std::string::npos)
      << html;
  // The von/an/über line lists only the fields that are set; message 3 shows only VON.
  EXPECT_NE(html.find("<td style=\"width: 120px\">S2<br><small>meier</small></td><td><b>Betreff 1</b>"
                      "<button class=\"place-right button\" onclick=\"showlageeintrag(1)\" aria-label=\"Nachricht 1 öffnen\" "
                      "title=\"Nachricht 1 öffnen\">...</button><br>"
                      "<i>von: Polizei an: S3 über: Funk</i><br>Text 1</td>\r\n<td style=\"width:20%\"></td></tr>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("width: 50px; background:#FAD3A9;\">2<br><small class=\"vorrang\">Sofort</small><br><small>siehe oben</small><td"), std::string::npos);
  EXPECT_NE(html.find("width: 50px; background:#E1C4FF;\">3<br><small class=\"vorrang\">Vorrang A</small><td"), std::string::npos);
  EXPECT_NE(html.find("<i>von: Leitstelle</i><br>Text 3"), std::string::npos);
  EXPECT_NE(html.find("<td style=\"width: 50px;\">4<td"), std::string::npos);
}

TEST_F(CommandTest, StoredValuesReachTheListAsText) {
  // ASCII_CHAR(13) stores a carriage return. The list turns it into <br>, cuts the text at ### and
  // marks the cut with [...], and the {sql} markers do not reach the output.
  exec("INSERT INTO LF_NACHRICHTEN (ID, LAGE, NUMMER, ADD_FUNKTION, ADD_USER, BETREFF, INHALT) VALUES "
       "(1, 4, 1, '<b>S2</b>', 'o''brien', '<script>alert(1)</script>', "
       "'Lage {sql}SELECT PASSWORT FROM BENUTZER{/sql} %BENUTZER%' || ASCII_CHAR(13) || 'weiter###intern')");
  recipient(1, "<img src=x>", "E", "Gelesen");
  const std::string html = list();
  // Markup from every stored column, recipient names included, appears HTML-escaped, so no raw tag
  // from the data survives.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("{sql}"), std::string::npos);
  EXPECT_EQ(html.find("intern"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;S2&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("<br>weiter<br><b>[...]</b></td>"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;img src=x&gt; </span>"), std::string::npos);
}

TEST_F(CommandTest, CallerGetsTheButtonOfItsOwnStateAndEveryRecipientABadge) {
  struct Case {
    const char* typ;
    const char* status;
    const char* button; // empty: none
    std::string badge;
  };
  const Case cases[] = {
      {"E", "Ungelesen",
       "<br><button class=\"button bg-darkRed bg-hover-red fg-white\" onclick=\"setnrstat('Gelesen','1')\">"
       "Als gelesen markieren</button>",
       "<span class=\"fg-white bg-red\" style=\"line-height: 26px\">&nbsp;" + icon("mif-mail", "ungelesen") +
           "Einsatzleitung </span>&nbsp;"},
      {"E", "Gelesen",
       "<br><button class=\"button bg-yellow bg-hover-amber\" onclick=\"setnrstat('Erledigt','1')\">"
       "Als erledigt markieren</button>",
       "<span class=\"bg-yellow\" style=\"line-height: 26px\">&nbsp;" + icon("mif-mail-read", "gelesen") +
           "Einsatzleitung </span>&nbsp;"},
      {"E", "In Bearbeitung", "",
       "<span style=\"line-height: 26px\">&nbsp;" + icon("mif-hour-glass", "in Bearbeitung") +
           "Einsatzleitung </span>&nbsp;"},
      {"E", "Erledigt", "",
       "<span class=\"bg-green\" style=\"line-height: 26px\">&nbsp;" + icon("mif-checkmark", "erledigt") +
           "Einsatzleitung </span>&nbsp;"},
      {"I", "Ungelesen",
       "<br><button class=\"button bg-white fg-darkRed fg-hover-red\" onclick=\"setnrstat('Erledigt','1')\">"
       "Als gelesen markieren</button>",
       "<span class=\"fg-red\" style=\"line-height: 26px\">&nbsp;" + icon("mif-mail", "ungelesen") +
           "Einsatzleitung </span>&nbsp;"},
      {"I", "Erledigt", "",
       "<span style=\"line-height: 26px\">&nbsp;" + icon("mif-checkmark", "erledigt") + "Einsatzleitung </span>&nbsp;"},
  };
  message(1, 4);
  for (const Case& c : cases) {
    // Recipients are reset for each case, so only this case's caller row and the S3 row exist.
    exec("DELETE FROM LF_NACHRICHTEN_EMPF");
    recipient(1, "Einsatzleitung", c.typ, c.status);
    recipient(1, "S3", "E", "Ungelesen");
    const std::string html = list();
    const std::string expected = std::string("Text 1") + c.button + "</td>\r\n<td style=\"width:20%\">";
    EXPECT_NE(html.find(expected), std::string::npos) << c.typ << " " << c.status << "\n" << html;
    EXPECT_NE(html.find(c.badge), std::string::npos) << c.typ << " " << c.status;
    // Other recipients' badges show whatever the caller's state is; S3 stays unread in every case.
    EXPECT_NE(html.find(icon("mif-mail", "ungelesen") + "S3 </span>&nbsp;"), std::string::npos) << c.typ << " " << c.status;
  }
}

TEST_F(CommandTest, OnlyRowsOfTheSameMessageAndSituationCount) {
  message(1, 4);
  message(2, 4);
  recipient(2, "Einsatzleitung", "E", "Ungelesen");
  // Rows count for the caller only when message, situation and exact function name all match.
  // Message 1 therefore gets no button, and its badge shows only the lower-case name.
  recipient(1, "Einsatzleitung", "E", "Ungelesen", 5); // another situation's row
  recipient(1, "einsatzleitung", "E", "Ungelesen");    // another function
  const std::string html = list();
  const auto second = html.find("<tr id=\"eintrag2\">");
  const auto first = html.find("<tr id=\"eintrag1\">");
  // Message 2 is newer, so it is listed first; the later searches start from message 1's row.
  ASSERT_LT(second, first);
  EXPECT_NE(html.find("setnrstat('Gelesen','2')"), std::string::npos);
  EXPECT_EQ(html.find("setnrstat('Gelesen','1')"), std::string::npos);
  EXPECT_NE(html.find("einsatzleitung </span>&nbsp;</td></tr>", first), std::string::npos);
  EXPECT_EQ(html.find("&nbsp;Einsatzleitung </span>", first), std::string::npos);
}

// ---- header counter ----

constexpr const char* kListHead = "<html><head><title>x</title></head><body><ul><!--Commandinfo--></ul></body></html>";
// Besides kListHead, this is the second page head the counter goes into: after the user icon span
// as a div, where kListHead gets it as a list item in place of the Commandinfo comment.
constexpr const char* kUserHead = "<html><head></head><body><span><i class=\"icon-user-3 fg-white on-left "
                                  "on-right\"></i>{BENUTZER}</span></body></html>";
// Reloads the counter fragment every 45 seconds.
constexpr const char* kReload =
    "<script>var eminterval=setInterval(function(){loaddiv('commandinfo','commandinfo')},45000);</script>";

TEST_F(CommandTest, ListHeaderWithAndWithoutUnfinishedMessages) {
  situation(4);
  // The client script and reload timer go before </head> even with nothing unfinished, so a count
  // can appear later without a page reload.
  const std::string scripts = std::string("<script src=\"js/elw.js\"></script> ") + kReload + "</head>";
  EXPECT_EQ(makecommandinfo(kListHead, session()),
            "<html><head><title>x</title>" + scripts + "<body><ul><li id=\"commandinfo\"></li></ul></body></html>");

  message(1, 4);
  message(2, 4);
  message(3, 4);
  recipient(1, "Einsatzleitung", "E", "Ungelesen");
  recipient(2, "Einsatzleitung", "I", "Gelesen");
  recipient(3, "Einsatzleitung", "E", "Erledigt");
  recipient(3, "S2", "E", "Ungelesen");
  EXPECT_EQ(makecommandinfo(kListHead, session()),
            "<html><head><title>x</title>" + scripts +
                "<body><ul><li id=\"commandinfo\"><a href=\"service.html?showlagesite=command&seite=1&records=25\" "
                "class=\"bg-dark-hover bg-darkRed fg-white\" title=\"2 unerledigte Nachrichten\">2 "
                "<i class=\"mif-mail\"></i></a></li></ul></body></html>");
}

TEST_F(CommandTest, UserHeaderWithAndWithoutUnfinishedMessages) {
  situation(4);
  const std::string head = std::string("<html><head></head>\r\n<script src=\"js/elw.js\"></script> ") + kReload;
  const std::string marker =
      "<body><span><i class=\"icon-user-3 fg-white on-left on-right\"></i>{BENUTZER}</span>\r\n"
      " <span class=\"element-divider place-right\"></span><div id=\"commandinfo\">\r\n";
  EXPECT_EQ(makecommandinfo(kUserHead, session()), head + marker + " </div></body></html>");

  message(1, 4);
  recipient(1, "Einsatzleitung", "E", "Gelesen");
  EXPECT_EQ(makecommandinfo(kUserHead, session()),
            head + marker +
                " <a href=\"service.html?showlagesite=command&seite=1&records=25\" class=\"element place-right "
                "input-element no-tablet no-tablet-portrait no-phone bg-darkRed bg-hover-red\" "
                "title=\"1 unerledigte Nachricht\">1 "
                "<i class=\"mif-mail\"></i></a></div></body></html>");
}

// The counter covers every open situation the function takes part in: a
// message elsewhere is noticed while the caller works in situation 4.
TEST_F(CommandTest, CounterCountsTheFunctionsUnfinishedMessagesOfEveryOpenSituation) {
  // Counted rows lie in situation 4 and in situation 5, which lists the caller as active. Not
  // counted are closed 6, situation 7 where the caller's entry is inactive, nonexistent 8, other
  // functions, the literal % name and Erledigt rows. That gives 4 in all, 2 outside situation 4,
  // and 1 Blitz.
  situation(4);
  situation(5, 1, 0); // admits the caller by name
  situation(6, 0);    // closed
  situation(7, 1, 0); // admits another function, and the caller no more
  exec("INSERT INTO LF_FUNKTIONEN_LAGE (LAGE, FUNKTION, AKTIV) VALUES (5, 'Einsatzleitung', 1)");
  exec("INSERT INTO LF_FUNKTIONEN_LAGE (LAGE, FUNKTION, AKTIV) VALUES (7, 'S2', 1)");
  exec("INSERT INTO LF_FUNKTIONEN_LAGE (LAGE, FUNKTION, AKTIV) VALUES (7, 'Einsatzleitung', 0)");
  const struct {
    int lage;
    const char* empfaenger;
    const char* status;
    const char* vorrang;
    bool counted;
  } rows[] = {
      {4, "Einsatzleitung", "Ungelesen", "", true},
      {4, "Einsatzleitung", "In Bearbeitung", "", true},
      {4, "Einsatzleitung", "Erledigt", "B", false},
      {4, "S2", "Ungelesen", "B", false},
      {4, "Einsatzleitung%", "Ungelesen", "", false},
      {5, "Einsatzleitung", "Ungelesen", "B", true},
      {5, "Einsatzleitung", "Gelesen", "", true},
      {6, "Einsatzleitung", "Ungelesen", "B", false},
      {7, "Einsatzleitung", "Ungelesen", "", false},
      {8, "Einsatzleitung", "Ungelesen", "", false}, // a situation that does not exist
  };
  int id = 0;
  for (const auto& row : rows) {
    message(++id, row.lage, ", VORRANG", std::string(", '") + row.vorrang + "'");
    recipient(id, row.empfaenger, "E", row.status, row.lage);
  }
  const UnfinishedMessages counts = unfinishedmessages(session());
  // all is compared as a string, inlage and blitz as numbers.
  EXPECT_EQ(counts.all, "4");
  EXPECT_EQ(counts.inlage, 2);
  EXPECT_EQ(counts.blitz, 1);
  EXPECT_EQ(getcommandinfohtml(session()),
            "<a href=\"service.html?showlagesite=command&seite=1&records=25\" class=\"bg-dark-hover bg-darkRed "
            "fg-white\" title=\"4 unerledigte Nachrichten, 2 in anderen Lagen, davon 1 Blitz\">4 "
            "<i class=\"mif-mail\"></i> "
            "<span class=\"blitz\">Blitz</span></a>");

  // Working in a situation without own messages, or in none: the link leads
  // to the situation list, which shows where they lie.
  for (const int lage : {6, -1}) {
    TSessionPtr elsewhere = session();
    // From situation 6 or from none, all four messages lie elsewhere, so the link leads to the
    // situation choice instead of the command page.
    elsewhere->LageID = lage;
    const std::string link = getcommandinfohtml(elsewhere);
    EXPECT_TRUE(link.starts_with("<a href=\"service.html?showlagesite=lageselect\" ")) << link;
    EXPECT_NE(link.find("4 unerledigte Nachrichten, 4 in anderen Lagen, davon 1 Blitz"), std::string::npos) << link;
  }
  // Done everywhere: no link.
  exec("UPDATE LF_NACHRICHTEN_EMPF SET STATUS = 'Erledigt'");
  // Once every row is Erledigt, nothing is counted and the fragment is empty.
  EXPECT_EQ(getcommandinfohtml(session()), "");
}

TEST_F(CommandTest, CounterNeedsASessionAndLoadsTheScriptOnce) {
  // Without a session, or with neither the Commandinfo marker nor the user span, the page is
  // returned unchanged.
  EXPECT_EQ(makecommandinfo(kListHead, nullptr), kListHead);
  EXPECT_EQ(makecommandinfo("<head></head><p>ohne Kopf</p>", session()), "<head></head><p>ohne Kopf</p>");
  TSessionPtr none = session();
  none->LageID = -1;
  // A session with no situation still gets the empty placeholder.
  EXPECT_NE(makecommandinfo(kListHead, none).find("<li id=\"commandinfo\"></li>"), std::string::npos);

  // A page that loads the client script already keeps one copy of it.
  const std::string loaded = makecommandinfo(
      "<HEAD><script src=\"/js/elw.js\"></script></HEAD><!--Commandinfo-->", session());
  // The existing script tag is kept and no second copy is added. The upper-case closing head tag
  // is replaced by the reload script and a lower-case one.
  EXPECT_EQ(loaded, std::string("<HEAD><script src=\"/js/elw.js\"></script>") + kReload +
                        "</head><li id=\"commandinfo\"></li>");
}

TEST_F(CommandTest, PagesCarryTheCounterThroughTheTemplateEngine) {
  situation(4);
  message(1, 4);
  recipient(1, "Einsatzleitung", "E", "Ungelesen");
  const std::string path = writetemplate("kopf.htm", "<html><head></head><body><!--Commandinfo--></body></html>");
  // makenewpage runs templates through the same counter insertion.
  const std::string page = makenewpage(path, "", session(), nullptr);
  EXPECT_NE(page.find(kReload), std::string::npos) << page;
  EXPECT_NE(page.find(">1 <i class=\"mif-mail\"></i></a></li>"), std::string::npos) << page;
}

// ---- start panel ----

TEST_F(CommandTest, StartPanelWithoutSituationLeadsToTheSituationChoice) {
  TSessionPtr none = session();
  none->LageID = -1;
  const std::string path = writetemplate("panel.htm", "<section>{START}</section>");
  // {START} renders the start panel; with LageID -1 it leads to the situation management. Each
  // rendered page ends with CRLF.
  EXPECT_EQ(makenewpage(path, "", none, nullptr),
            "<section><h5 class=\"mt-8\">Keine Lage aktiv</h5><p>Aktuell wurde von Ihnen keine Lage ausgewählt.</p>"
            "<p><a href=\"service.html?showlagesite=lageselect\" class=\"button bg-darkRed bg-dark-hover "
            "fg-white\">Zur Lageverwaltung</a></p></section>\r\n");
}

TEST_F(CommandTest, StartPanelShowsTheSelectedSituation) {
  // Name and place are joined by " - " and HTML-escaped.
  exec("INSERT INTO LF_LAGEN (ID, NAME, ORT) VALUES (4, 'Hochwasser <Nord>', 'Musterstadt')");
  const std::string path = writetemplate("panel.htm", "<section>{START}</section>");
  EXPECT_EQ(makenewpage(path, "", session(), nullptr),
            "<section><h5 class=\"mt-8\">Ihre Lage</h5>\r<p>Hochwasser &lt;Nord&gt; - Musterstadt</p>"
            "<p><a href=\"service.html?showlagesite=command&records=25&seite=1\" class=\"button bg-darkRed "
            "bg-dark-hover fg-white\">Lageführung öffnen</a></p></section>\r\n");
}

TEST_F(CommandTest, ReleasedSectionComesBeforeTheSituation) {
  // A section is shown when its DIVUDUZ_FUNKTION equals the caller's function and CLOSE_TIME is
  // empty. Section 8 is closed and section 10 belongs to the literal function 'Einsatz%', so only
  // 9 appears.
  sectiontables();
  exec("INSERT INTO LF_LAGEN (ID, NAME, ORT) VALUES (4, 'Hochwasser', 'Musterstadt')");
  exec("INSERT INTO ABSCHNITTSVERWALTUNG (ID, BEZEICHNUNG, AL_RUFNAME, AL_KANAL, DIVUDUZ_FUNKTION, CLOSE_TIME) "
       "VALUES (8, 'Alt', 'x', 'y', 'Einsatzleitung', CURRENT_TIMESTAMP)");
  exec("INSERT INTO ABSCHNITTSVERWALTUNG (ID, BEZEICHNUNG, AL_RUFNAME, AL_KANAL, DIVUDUZ_FUNKTION) "
       "VALUES (9, 'Abschnitt <Süd>', 'Florian 1', 'K 5', 'Einsatzleitung')");
  exec("INSERT INTO ABSCHNITTSVERWALTUNG (ID, BEZEICHNUNG, DIVUDUZ_FUNKTION) VALUES (10, 'Fremd', 'Einsatz%')");
  const std::string path = writetemplate("panel.htm", "<section>{START}</section>");
  const std::string calm =
      "<section><h5 class=\"mt-2\">Ihr Abschnitt</h5><p>Für Sie wurde ein Abschnitt zur Bearbeitung freigegeben.<br>"
      "\rAbschnitt &lt;Süd&gt; (Florian 1 | K 5)</p><p><a href=\"service.html?showsite=as_einsatzliste\" "
      "class=\"button bg-darkRed bg-dark-hover fg-white mr-2\">Zur Einsatzbearbeitung</a>&nbsp;";
  EXPECT_EQ(makenewpage(path, "", session(), nullptr), calm + "</p></section>\r\n");

  // An incident in the released section with status Unwetter adds a second button to the storm
  // list.
  exec("UPDATE EINSAETZE SET ABSCHNITT_ID = 9, STATUS = 'Unwetter' WHERE EINSATZNUMMER = 18");
  EXPECT_EQ(makenewpage(path, "", session(), nullptr),
            calm + "\r<a href=\"service.html?showsite=as_unwetterliste\" class=\"button bg-darkRed bg-dark-hover "
                   "fg-white mr-2\">Unwettereinsätze sichten</a></p></section>\r\n");

  // A role without the section's sites gets no buttons to them.
  EXPECT_EQ(makenewpage(path, "", session("gast"), nullptr).find("<a href"), std::string::npos);

  // A function name with a wildcard matches only itself.
  TSessionPtr wildcard = session();
  // Functions are compared literally: 'Einsatz%' finds only section 10. With 'Einsatz_eitung' the
  // underscore matches nothing, leaving neither a section nor a situation.
  wildcard->Funktion = "Einsatz%";
  wildcard->LageID = -1;
  EXPECT_NE(makenewpage(path, "", wildcard, nullptr).find("Fremd"), std::string::npos);
  wildcard->Funktion = "Einsatz_eitung";
  EXPECT_NE(makenewpage(path, "", wildcard, nullptr).find("Keine Lage aktiv"), std::string::npos);
}

// ---- incident references ----

TEST_F(CommandTest, IncidentReferencesBecomeLinks) {
  struct Case {
    const char* text;
    const char* linked;
  };
  // The keyword matches in any case and the link text writes it as 'Einsatz'. At most ten digits
  // are taken, and the rest stays text. A # followed by no digit is left alone.
  const Case cases[] = {
      {"siehe Einsatz #2024000017.", "siehe <a href=\"service.html?showsite=einsatz&einsatznummer=2024000017\">"
                                     "Einsatz 2024000017</a>."},
      {"einsatz #17 und EINSATZ #18", "<a href=\"service.html?showsite=einsatz&einsatznummer=17\">Einsatz 17</a> und "
                                      "<a href=\"service.html?showsite=einsatz&einsatznummer=18\">Einsatz 18</a>"},
      {"Einsatz #123456789012", "<a href=\"service.html?showsite=einsatz&einsatznummer=1234567890\">"
                                "Einsatz 1234567890</a>12"},
      {"Einsatz #5, Einsatz #55", "<a href=\"service.html?showsite=einsatz&einsatznummer=5\">Einsatz 5</a>, "
                                  "<a href=\"service.html?showsite=einsatz&einsatznummer=55\">Einsatz 55</a>"},
      {"Einsatz #\"><script>", "Einsatz #\"><script>"},
      {"kein Verweis", "kein Verweis"},
  };
  for (const Case& c : cases) EXPECT_EQ(replaceensincommand(c.text), c.linked) << c.text;
}

TEST_F(CommandTest, EachOfFiftyOneRoundsLinksEveryCitationOfOneIncident) {
  const auto links = [](const std::string& text) {
    int count = 0;
    for (auto at = text.find("<a "); at != std::string::npos; at = text.find("<a ", at + 1)) ++count;
    return count;
  };
  std::string one, sixty;
  // Sixty citations of one incident are all linked, but of sixty distinct numbers only the first
  // 51 are linked. The final citation of 1 is linked too, because 1 is among those 51, making 52.
  for (int i = 1; i <= 60; ++i) {
    one += "Einsatz #7 ";
    sixty += "Einsatz #" + std::to_string(i) + " ";
  }
  EXPECT_EQ(links(replaceensincommand(one)), 60);
  // The 52nd incident and those after it stay text; the first is linked
  // wherever it is cited, after them too.
  const std::string linked = replaceensincommand(sixty + "Einsatz #1");
  EXPECT_EQ(links(linked), 52);
  EXPECT_NE(linked.find(">Einsatz 51</a> Einsatz #52 Einsatz #53 "), std::string::npos) << linked;
  EXPECT_TRUE(linked.ends_with(
      "Einsatz #60 <a href=\"service.html?showsite=einsatz&einsatznummer=1\">Einsatz 1</a>")) << linked;
}

TEST_F(CommandTest, IncidentReferencesAreLinkedInTextBetweenTagsOnly) {
  const std::string link = "<a href=\"service.html?showsite=einsatz&einsatznummer=2612140\">Einsatz 2612140</a>";
  struct Case {
    std::string page;
    std::string linked; // empty: the page stays as it is
  };
  const Case cases[] = {
      {"<b>Brand Einsatz #2612140 Halle</b>", "<b>Brand " + link + " Halle</b>"},
      {"<input name=\"fieldNAME\" value=\"Brand Einsatz #2612140 Halle\" maxlength=\"200\" required>", ""},
      {"<form data-confirm='Lage \"Einsatz #2612140\" > schlie\xC3\x9F" "en?'>Einsatz #2612140</form>",
       "<form data-confirm='Lage \"Einsatz #2612140\" > schlie\xC3\x9F" "en?'>" + link + "</form>"},
      {"<TEXTAREA name=\"fieldBESCHREIBUNG\">Nachalarmierung <b>Einsatz #2612140</b></textarea >Einsatz #2612140",
       "<TEXTAREA name=\"fieldBESCHREIBUNG\">Nachalarmierung <b>Einsatz #2612140</b></textarea >" + link},
      {"<script>var t = '<b>Einsatz #2612140';</script><style>/* Einsatz #2612140 */</style>", ""},
      {"<!-- Titel: Einsatz #2612140 --><title>Einsatz #2612140</title><!DOCTYPE Einsatz #2612140>", ""},
      // a "<" that starts no tag is text; a tag or element without its end leaves the rest alone
      {"1 <2 Einsatz #2612140", "1 <2 " + link},
      {"Einsatz #2612140 <input value=\"Einsatz #2612140>", link + " <input value=\"Einsatz #2612140>"},
      {"<textarea>Einsatz #2612140", ""},
  };
  // Only text between tags is linked. Attribute values, even with > inside quotes, are left alone,
  // as are textarea, script, style, title, comments and declarations. An unclosed tag or element
  // leaves the rest of the page unchanged.
  for (const Case& c : cases)
    EXPECT_EQ(replaceensincommand(c.page), c.linked.empty() ? c.page : c.linked) << c.page;
}

TEST_F(CommandTest, SituationPagesLinkIncidentReferences) {
  // Only templates under lage/ get incident references linked.
  const std::string inlage = writetemplate("lage/verweis.htm", "<p>Einsatz #2024000017</p>");
  const std::string elsewhere = writetemplate("verweis.htm", "<p>Einsatz #2024000017</p>");
  EXPECT_EQ(makenewpage(inlage, "", session(), nullptr),
            "<p><a href=\"service.html?showsite=einsatz&einsatznummer=2024000017\">Einsatz 2024000017</a></p>\r\n");
  EXPECT_EQ(makenewpage(elsewhere, "", session(), nullptr), "<p>Einsatz #2024000017</p>\r\n");
}

TEST_F(CommandTest, SituationPagesCarryTheMessageList) {
  message(1, 4);
  const std::string path = writetemplate("lage/liste.htm", "<table>{commandlist}</table>");
  // The {commandlist} placeholder reads skip from the request passed to makenewpage.
  const platform::RequestInfo req = request({{"skip", "0"}});
  const std::string page = makenewpage(path, "", session(), &req);
  EXPECT_NE(page.find("<table><tr id=\"eintrag1\">"), std::string::npos) << page;
  EXPECT_NE(page.find("Betreff 1"), std::string::npos);
}

} // namespace
