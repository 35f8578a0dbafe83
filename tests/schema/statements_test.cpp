// Statements the service composes, as the other units write them, run on a
// new database after the updates: every table and column they name exists,
// and the types take the values as the service writes them (text literals).
#include "createddb.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// One step of the sequence: a statement with placeholders, and optionally the name under which its
// first result is kept.
struct Step {
  const char* result; // name under which the first value is kept, or nullptr
  const char* sql;    // {name} stands for a kept value
};

// The steps run in this order, and each one can use values kept by earlier steps. "n" is the
// incident number from the first insert and appears in most later steps. "a", "em", "uhs", "p",
// "l", "m", "k" and "e" are IDs from RETURNING clauses, and "crew" is checked at the end. Numbers
// appear both quoted ('{n}') and bare ({n}), LIKE stands where equality is meant, table names vary
// in case, and times are day-first text. The schema must accept each of these forms. Rows are made
// before the steps that read or change them, for example the guest resource before its crew
// select.
const Step kSteps[] = {
    // Incidents
    {"n", "INSERT INTO EINSAETZE (EROEFF,EROEFF_BENUTZER,MELDUNGSEINGANG,MELDUNGSEINGANG_BENUTZER,STATUS) VALUES "
          "(CURRENT_TIMESTAMP,'admin',CURRENT_TIMESTAMP,'admin','Erfasst') RETURNING EINSATZNUMMER"},
    {nullptr, "UPDATE EINSAETZE SET EINSATZART='F',STICHWORT='F3 Y Person',STICHWORT_KLARTEXT='Großbrand',MELDUNG='Rauch',"
              "MELDENDER='Anrufer',MELDEWEG_TELEFON='0661',ORT='Musterstadt',ORTSTEIL='Mitte',STRASSE='Hauptstraße',"
              "HAUSNUMMER='1a',OBJEKTNAME='Rathaus',BEMERKUNG='b',SONDERSIGNAL='1',MELDEBILD='m',SCHLAGWORT='s',"
              "SPERRE_BEGINN='01.06.2024 10:00',LASTCHANGE_USER='admin' WHERE EINSATZNUMMER LIKE '{n}' AND (STATUS<>'Geschlossen')"},
    {nullptr, "UPDATE EINSAETZE SET UWPRIO='1',UWDAUER='2 Std.',UWKOMMENTAR='Keller',UWTECHNIK='025',"
              "UWTIMESTAMP='01.06.2024 12:30',ABSCHNITT_ID=NULL WHERE EINSATZNUMMER LIKE '{n}'"},
    {nullptr, "UPDATE EINSAETZE SET KOORDY='50.5512', KOORDX='9.6801' WHERE EINSATZNUMMER LIKE {n}"},
    {nullptr, "UPDATE OR INSERT INTO EINSAETZE_KOMMUNIKATION (EINSATZNUMMER,EL_NAME,EL_RUFNAME,EL_KANAL,EL_TELEFON) "
              "VALUES ('{n}','Weber','Florian Musterstadt 1/10-1','TMO 310','0171')"},
    {nullptr, "INSERT INTO EINSATZBERICHT (ADDUSER,GEFERTIGTAM,EINSATZNUMMER,EBSTATUS) VALUES ('admin','01.06.2024','{n}','offen')"},
    {nullptr, "UPDATE EINSATZBERICHT SET EINSATZLEITER='Weber' WHERE EINSATZNUMMER LIKE '{n}'  AND EBSTATUS='offen'"},
    {nullptr, "INSERT INTO RUECKMELDUNGEN  (ADD_USER,EINSATZNUMMER,MELDENDER,MELDEWEG,MELDUNG,checksum) VALUES "
              "('admin','{n}','Disponent','DIVUduz','Unwettereinsatz aus Sichtungsmodul eröffnet',HASH(CURRENT_TIMESTAMP||'adminZIRAx'))"},
    {nullptr, "INSERT INTO MASSNAHMEN (EINSATZNUMMER,ADD_USER,EINTRAG) VALUES ({n},'VEZAzazazev','Einsatz erzeugt.')"},
    {nullptr, "INSERT INTO WACHBUCH (BENUTZER,EINTRAG,checksum) VALUES ('admin','Dienstbeginn',HASH(CURRENT_TIMESTAMP||'x'))"},
    {"v", "INSERT INTO EINSATZVERLAUF (ADD_USER,EINSATZNUMMER,TYP,EINTRAG) VALUES ('admin','{n}','Einsatz in Lage übernommen',"
          "'Der Einsatz wurde der Lage 1 zugeordnet') RETURNING ID"},
    {nullptr, "INSERT INTO EINSATZVERLAUF (ADD_USER,EINSATZNUMMER,TYP,VON,AN,EINTRAG,ABSCHNITT) VALUES "
              "('admin','{n}','Funkspruch','ELW','HLF','Lage?','')"},
    {nullptr, "INSERT INTO EINSATZABSCHNITTE (BEZEICHNUNG,EINSATZNUMMER) VALUES ('Nord',{n})"},
    {"a", "INSERT INTO einsatzabschnitte (BEZEICHNUNG,EAL,KANAL,RUFNAME,ZUSATZ,KOORDX,KOORDY,BEREICH,einsatznummer) VALUES "
          "('Süd','Müller','TMO 311','Florian 2','z','9.68','50.55','[]','{n}') RETURNING ID"},
    {nullptr, "UPDATE EINSATZABSCHNITTE SET BEZEICHNUNG='Süd',EAL='Meier',RUFNAME='Florian 3',KANAL='TMO 312'     "
              "WHERE ID LIKE '{a}' AND EINSATZNUMMER LIKE '{n}'"},
    {nullptr, "UPDATE CHECKLISTEN SET AKTIV=0 WHERE EINSATZNUMMER LIKE  '{n}'"},
    {nullptr, "UPDATE PATEINGABE SET AKTIV=0 WHERE EINSATZNUMMER LIKE  '{n}'"},
    {nullptr, "DELETE FROM OPTIONEN WHERE NAME LIKE 'EINSATZANZEIGE%' AND WERT LIKE  '{n}'"},
    {nullptr, "UPDATE ERINNERUNGEN SET QUITTUNG_TIMESTAMP=CURRENT_TIMESTAMP,QUITTUNG_USER='admin',"
              "AKTIVIERUNG_SERVER=CURRENT_TIMESTAMP WHERE EINSATZNUMMER LIKE  '{n}'"},
    {nullptr, "SELECT ID,EINSATZNUMMER,TYP,CREATE_USER,TARGET_USER,DOZARIDEV,RIDIZADIVA FROM VEZAZAZAZEV_EINSAETZE "
              "WHERE EINSATZNUMMER LIKE {n}"},
    {nullptr, "SELECT FIRST 1 EINSATZNUMMER FROM EINSAETZE WHERE ABSCHNITT_ID LIKE 1 AND STATUS='Unwetter'"},
    // Resources
    {nullptr, "INSERT INTO EINSATZMITTEL (RUFNAME,FREMDFAHRZEUG) VALUES ('Florian Gast 1/44-1',1)"},
    {"crew", "SELECT BESATZUNG_1 || ',' || BESATZUNG_2 || ',' || BESATZUNG_3 || ',' || BESATZUNG_GES FROM EINSATZMITTEL "
             "WHERE RUFNAME LIKE 'Florian Gast 1/44-1'"},
    {"em", "INSERT INTO EM_EINSAETZE (RUFNAME,EINSATZNUMMER,STATUS1,BESATZUNG_1,BESATZUNG_2,BESATZUNG_3,BESATZUNG_GES,PERSONAL) "
           "VALUES ('Florian Gast 1/44-1','{n}','01.06.2024 12:00:00','0','0','0','0','') RETURNING ID"},
    {nullptr, "UPDATE EINSATZMITTEL SET EINSATZ='{n}',EINSATZNUMMER='{n}',ABSCHNITT=NULL,AUFTRAG=NULL,VORDISPONIERT=NULL,"
              "ABSCHNITTZEITSTEMPEL=CURRENT_TIMESTAMP WHERE RUFNAME='Florian Gast 1/44-1'"},
    {nullptr, "INSERT INTO HISTORY (RUFNAME,MELDUNG,MELDUNG_KURZ,KANAL) VALUES ('Florian Gast 1/44-1','{n} +','{n}','#')"},
    {nullptr, "UPDATE EM_EINSAETZE SET AKTIV=0 WHERE EINSATZNUMMER LIKE '{n}' AND RUFNAME LIKE 'Florian Gast 1/44-1' AND ID<>{em}"},
    {nullptr, "SELECT COUNT(RUFNAME) FROM EM_EINSAETZE  WHERE AKTIV=1 AND EINSATZNUMMER LIKE '{n}'"},
    {nullptr, "UPDATE EM_EINSAETZE SET STATUS3=CURRENT_TIMESTAMP, STATUS3_MANUELL=1,STATUS3_CHECKSUM=HASH(CURRENT_TIMESTAMP||'39') "
              "WHERE RUFNAME='Florian Gast 1/44-1' AND AKTIV=1 AND STATUS3 IS NULL"},
    {nullptr, "UPDATE EM_EINSAETZE SET STATUS6=CURRENT_TIMESTAMP, STATUS6_MANUELL=1, AKTIV=0,STATUS6_CHECKSUM=HASH(CURRENT_TIMESTAMP||'29') "
              "WHERE RUFNAME='Florian Gast 1/44-1' AND AKTIV=1 AND STATUS6 IS NULL"},
    {nullptr, "UPDATE EM_EINSAETZE SET BESATZUNG_1='1',BESATZUNG_2='2',BESATZUNG_3='6',BESATZUNG_PA='4',BESATZUNG_GES='9' "
              "WHERE RUFNAME LIKE 'Florian Gast 1/44-1' AND AKTIV=1"},
    {nullptr, "UPDATE EINSATZMITTEL SET BESATZUNG_1='1',BESATZUNG_2='2',BESATZUNG_3='6',BESATZUNG_PA='4',ABSCHNITT='{a}',"
              "AUFTRAG='Brandbekämpfung',BESATZUNG_GES='9', ABSCHNITTZEITSTEMPEL=CURRENT_TIMESTAMP , STANDORT='',TYP='HLF' "
              "WHERE RUFNAME LIKE 'Florian Gast 1/44-1'"},
    {nullptr, "INSERT INTO EINSATZABSCHNITT_VERLAUF (RUFNAME,ABSCHNITT_IN) VALUES ('Florian Gast 1/44-1','{a}')"},
    {nullptr, "UPDATE EINSATZMITTEL SET ABSCHNITT = '{n}_12345',AUFTRAG='' WHERE RUFNAME LIKE 'Florian Gast 1/44-1'"},
    {nullptr, "UPDATE EINSATZMITTEL SET STATUS='1',ZEITSTEMPEL=CURRENT_TIMESTAMP,S6_GRUND=NULL, S6_TIME=NULL,EINSATZ=NULL,"
              "EINSATZNUMMER=NULL,ABSCHNITT=NULL,AUFTRAG=NULL WHERE RUFNAME LIKE 'Florian Gast 1/44-1'"},
    {nullptr, "UPDATE EINSATZMITTEL SET BESATZUNG_1=0,BESATZUNG_2=0,BESATZUNG_3=0,BESATZUNG_GES=0,BESATZUNG_PA=0 "
              "WHERE RUFNAME LIKE 'Florian Gast 1/44-1'"},
    {nullptr, "INSERT INTO SPRECHWUNSCH (RUFNAME,TYP,PRIORITAET,ISSI_FMS) VALUES('Florian Gast 1/44-1',1,0,'')"},
    {nullptr, "UPDATE EINSATZMITTEL SET KOORDX='9.6801', KOORDY='50.5512' WHERE RUFNAME LIKE 'Florian Gast 1/44-1'"},
    {nullptr, "SELECT RUFNAME FROM EINSATZMITTEL WHERE EINSATZ LIKE '{n}'"},
    {nullptr, "SELECT EM_EINSAETZE.*,EINSATZMITTEL.STATUS,EINSATZMITTEL.AUFTRAG,EINSATZMITTEL.ABSCHNITT FROM EM_EINSAETZE "
              "LEFT JOIN EINSATZMITTEL ON EM_EINSAETZE.RUFNAME = EINSATZMITTEL.RUFNAME WHERE EM_EINSAETZE.EINSATZNUMMER LIKE {n}"},
    {nullptr, "SELECT TABLEAUS_EM.*,EINSATZMITTEL.STATUS, EINSATZMITTEL.EINSATZ, CAST(EINSATZMITTEL.ZEITSTEMPEL AS TIME) AS TZEIT "
              "FROM TABLEAUS_EM LEFT JOIN EINSATZMITTEL ON TABLEAUS_EM.RUFNAME=EINSATZMITTEL.RUFNAME WHERE TABLEAUID LIKE '1'"},
    // Patients and first-aid posts
    {"uhs", "INSERT INTO UHS (BEZEICHNUNG,LOGIN,PASSWORT,BEGINN,ENDE,ORT,ORTSTEIL,OBJEKTNAME,STRASSE,HAUSNUMMER,KOORDX,KOORDY) "
            "VALUES ('UHS 1','uhs1','x',CURRENT_TIMESTAMP,DATEADD(1 DAY TO CURRENT_TIMESTAMP),'Musterstadt','Mitte','Rathaus',"
            "'Hauptstraße','1',9.68,50.55) RETURNING ID"},
    {nullptr, "UPDATE EINSAETZE SET ORT=(SELECT ORT FROM UHS WHERE ID LIKE '{uhs}'),KOORDX=(SELECT KOORDX FROM UHS WHERE ID LIKE '{uhs}') "
              "WHERE EINSATZNUMMER LIKE '{n}'"},
    {"p", "INSERT INTO PATIENTEN (NAME,GEBDATUM,UHS_EINGANG,UHS_PRIO,NOTARZT,ISOLIERT,RMI,PAT_ALTER,RMC,BEH_PRIO,MASSNAHMEN,"
          "UHS_NAME,UHS_LAGE,UHS_PAT) VALUES ('Muster','01.02.1980','01.06.2024 12:00','T2','0','1','123','45','123456','2','Verband',"
          "'UHS 1','1','1') RETURNING ID"},
    {nullptr, "INSERT INTO PATIENTEN (EINSATZNUMMER,NAME,SICHTUNGSKATEGORIE,EM) VALUES ('{n}','Beispiel',"
              "'T1 - rot (sofort)','Florian Gast 1/44-1')"},
    {nullptr, "INSERT INTO PATIENTENVERLAUF (ADD_USER,PATID,EINTRAG) VALUES ('admin',{p},'Sichtung mit der Kategorie \"T2\" gespeichert.')"},
    {nullptr, "UPDATE PATIENTEN SET UHS_TRANSPORT='{n}' WHERE UHS_NAME LIKE 'UHS 1' AND ID LIKE {p}"},
    {nullptr, "UPDATE PATIENTEN SET UHS_AUSGANG='01.06.2024 13:00',ZIELORT='Klinikum',UHS_VERBLEIB='Übergabe an RM', "
              "WIESEN_EM='Rotkreuz 1/83-1' WHERE UHS_AUSGANG IS NULL AND ID={p}"},
    {nullptr, "UPDATE PATIENTEN SET UHS_AUSGANG=NULL,UHS_VERBLEIB=NULL WHERE ID ={p}"},
    // Situations and messages
    {"l", "INSERT INTO LF_LAGEN (NAME,ORT,ADD_User) VALUES ('Unwetter','Musterstadt','admin') RETURNING ID"},
    {nullptr, "UPDATE LF_LAGEN SET ALLFUNKTIONS='1' WHERE ID LIKE '{l}'"},
    {nullptr, "INSERT INTO LF_FUNKTIONEN (FUNKTION,USERLEVEL) VALUES ('Disponent','dispo')"},
    {nullptr, "UPDATE LF_FUNKTIONEN SET LAST_ACTIVE=CURRENT_TIMESTAMP,USERACTIVE=1,LAST_USER='admin' WHERE FUNKTION LIKE 'Disponent' "
              "AND (LAST_ACTIVE < dateadd (-1 minute to current_timestamp) OR LAST_ACTIVE IS NULL)"},
    {nullptr, "UPDATE LF_FUNKTIONEN SET LAST_ACTIVE=NULL,USERACTIVE=0,LAST_USER=NULL WHERE LAST_ACTIVE < dateadd (-5 minute to current_timestamp)"},
    {nullptr, "INSERT INTO LF_FUNKTIONEN_LAGE (LAGE,FUNKTION,AKTIV) VALUES ({l},'Disponent',1) "},
    {nullptr, "INSERT INTO LF_EINSAETZE (EINSATZNUMMER,LFID) VALUES ({n},{l})"},
    {"m", "INSERT INTO LF_NACHRICHTEN(ADD_USER,ADD_FUNKTION,LAGE,ALLGEMEIN,CHECKSUM) VALUES ('admin','Disponent',{l},0,"
          "HASH(CURRENT_TIMESTAMP||'adminZIRAtext')) RETURNING ID"},
    {nullptr, "UPDATE LF_NACHRICHTEN SET INHALT='Text',BETREFF='Lage: Hochwasser',NUMMER='1',VON='EL',AN='S2',ART='Funk',"
              "VORRANG='S',BEZUG='' WHERE ID LIKE '{m}'"},
    {nullptr, "INSERT INTO LF_NACHRICHTEN (LAGE,ADD_USER,ADD_FUNKTION,ADD_TIME,VON,AN,BETREFF,INHALT) VALUES ({l},'admin','ETB-Doku',"
              "'01.06.2024 12:00:00','a','b','Dokumentation (Einsatz {n})','x' ) RETURNING ID "},
    {nullptr, "INSERT INTO LF_NACHRICHTEN_EMPF (LAGE,NACHRICHT,TYP,EMPFAENGER,STATUS) VALUES ({l},{m},'E','Disponent','Ungelesen')"},
    {nullptr, "UPDATE LF_NACHRICHTEN_EMPF SET STATUS='In Bearbeitung', INPROGRESS_TIME=CURRENT_TIMESTAMP, INPROGRESS_USER='admin' "
              "WHERE NACHRICHT LIKE {m} AND EMPFAENGER LIKE 'Disponent' AND STATUS LIKE 'Gelesen'"},
    {nullptr, "UPDATE LF_NACHRICHTEN_EMPF SET STATUS='Erledigt', ERLEDIGT_TIME=CURRENT_TIMESTAMP, ERLEDIGT_USER='admin' WHERE "
              "NACHRICHT LIKE {m} AND EMPFAENGER LIKE 'Disponent' AND ((STATUS LIKE 'In Bearbeitung' OR STATUS LIKE 'Erledigt' OR "
              "STATUS LIKE 'Gelesen') OR (STATUS LIKE 'Ungelesen' AND TYP LIKE 'I'))"},
    {nullptr, "UPDATE LF_NACHRICHTEN SET ANLAGE=1 WHERE ID LIKE {m}"},
    {nullptr, "INSERT INTO LF_NACHRICHTEN_ANLAGEN (PFAD,FILENAME,LAGE,NACHRICHT) VALUES ('uploads/nachrichten/1','plan.pdf',{l},{m})"},
    {nullptr, "SELECT FIRST 25 SKIP 0  LF_NACHRICHTEN.* FROM LF_NACHRICHTEN  WHERE LF_NACHRICHTEN.LAGE LIKE {l}  ORDER BY LF_NACHRICHTEN.ID DESC"},
    {nullptr, "SELECT COUNT(ID) FROM LF_NACHRICHTEN_EMPF WHERE LAGE LIKE '{l}' AND EMPFAENGER LIKE 'Disponent' AND STATUS <> 'Erledigt'"},
    {nullptr, "SELECT FIRST 1 * FROM  ABSCHNITTSVERWALTUNG WHERE ID LIKE 1"},
    {nullptr, "SELECT ID FROM ABSCHNITTSVERWALTUNG WHERE CLOSE_TIME IS NULL AND DIVUDUZ_FUNKTION LIKE 'Disponent'"},
    // Logins
    {nullptr, "INSERT INTO USER_LOGINS (MODUL,BENUTZERNAME,AKTION) VALUES ('DIVUduz','admin','Anmeldung Funktion \"Disponent\"')"},
    {nullptr, "UPDATE BENUTZER SET LOGINKEY='abc', LOGINKEY_ENDE=DATEADD(2 minute to current_timestamp) WHERE BENUTZERNAME='admin'"},
    {nullptr, "SELECT * FROM BENUTZER WHERE DIVUDUZ=2"},
    // Map, wiki, events, master data
    {"k", "INSERT INTO MAP_LAGEKARTE (LAYERID,DATEN) VALUES (1,'<linie/>') RETURNING ID"},
    {nullptr, "SELECT ID, DATEN FROM MAP_LAGEKARTE WHERE LAYERID = 1 ORDER BY ID"},
    {nullptr, "UPDATE MAP_LAGEKARTE SET DATEN='<navomap/>' WHERE ID = {k}"},
    {nullptr, "DELETE FROM MAP_LAGEKARTE WHERE ID = {k}"},
    {nullptr, "INSERT INTO MAP_USERLAYER (LAYERNAME, LAGEKARTE) VALUES ('Hochwasser',1)"},
    {nullptr, "INSERT INTO wiki_eintraege(BEZEICHNUNG,KATEGORIE,WIKI,SHOWINREPORT,SYNONYME,LASTCHANGE_USER) VALUES "
              "('Start','allgemein','== Start ==','1','','admin')"},
    {nullptr, "UPDATE wiki_eintraege SET WIKI ='x',SYNONYME='',SHOWINREPORT='0',LASTCHANGE=CURRENT_TIMESTAMP,LASTCHANGE_USER='admin' "
              "WHERE ID LIKE 1"},
    {"e", "INSERT INTO EREIGNISSE (LASTUSER,LASTCHANGE) VALUES ('admin',CURRENT_TIMESTAMP) RETURNING ID"},
    {nullptr, "UPDATE EREIGNISSE SET BEGINN='01.06.2024 18:00',ENDE='02.06.2024 02:00',ORT='Musterstadt',ORTSTEIL='Mitte',"
              "STRASSE='Hauptstraße',OBJEKTNAME='Rathaus' WHERE ID LIKE '{e}'"},
    {nullptr, "merge into ereignisse e  using strassen s  on e.ort = s.ort and e.ortsteil=s.ortsteil and e.strasse=s.strasse and "
              "e.id={e}  when matched then    update set e.koordx=s.koordx,e.koordy=s.koordy"},
    {nullptr, "merge into ereignisse e  using objekte s  on e.ort = s.ort and e.ortsteil=s.ortsteil and e.strasse=s.strasse and "
              "e.objektname=s.objekt  and e.id={e}   when matched then    update set e.koordx=s.koordx,e.koordy=s.koordy"},
    {nullptr, "SELECT EINSAETZE.ORT,EINSAETZE.ORTSTEIL,EINSAETZE.STRASSE,STRASSEN.PLZ,EINSAETZE.HAUSNUMMER,STRASSEN.KOORDX AS SX,"
              "STRASSEN.KOORDY AS SY,OBJEKTE.KOORDX AS OX, OBJEKTE.KOORDY AS OY FROM EINSAETZE LEFT JOIN STRASSEN ON "
              "EINSAETZE.STRASSE=STRASSEN.STRASSE AND EINSAETZE.ORT=STRASSEN.ORT AND EINSAETZE.ORTSTEIL=STRASSEN.ORTSTEIL LEFT JOIN "
              "OBJEKTE ON EINSAETZE.ORT=OBJEKTE.ORT AND  EINSAETZE.STRASSE=OBJEKTE.STRASSE AND EINSAETZE.OBJEKTNAME=OBJEKTE.OBJEKT AND "
              "EINSAETZE.HAUSNUMMER=OBJEKTE.HAUSNUMMER WHERE EINSAETZE.EINSATZNUMMER LIKE {n}"},
    {nullptr, "SELECT FIRST 350 * FROM AUSRUESTUNG WHERE LOWER(KATEGORIE) LIKE 'technische hilfe'"},
    {nullptr, "SELECT FIRST 350 * FROM KONTAKTE WHERE LOWER(SYNONYME) LIKE 'x'"},
    {nullptr, "INSERT INTO WACHEN (ID,BEZEICHNUNG,MAPVISIBLE,LASTCHANGE,lastuser) VALUES (-1,'Wache 1',0,'01.06.2024 12:00:00','admin')"},
    {nullptr, "INSERT INTO OBJEKTE (ID,OBJEKT,MAPVISIBLE,lastchange,lastuser,TYP) VALUES (-1,'Halle',0,CURRENT_TIMESTAMP,'admin',1)"},
    {nullptr, "INSERT INTO STICHWORTE (ID,EINSATZART,EINSATZART_KLARTEXT,STICHWORT,STICHWORT_KLARTEXT,PRIORITAET) VALUES "
              "(-1,'H','Hilfeleistung','H2 Y Person','VU eingeklemmt',1)"},
    {nullptr, "INSERT INTO EINSATZMITTEL (RUFNAME,STATUS,ZEITSTEMPEL,TKI,MANUELL,WACHE,TYP,STANDORT) VALUES "
              "('Florian Musterstadt 1/44-1','2','01.06.2024 12:00:00',1,1,'Wache 1','HLF','Wache')"},
    {nullptr, "INSERT INTO WACHEINTEILUNG (POS,BESCHRIFTUNG) VALUES (1,'Gruppenführer')"},
    {nullptr, "UPDATE WACHEINTEILUNG SET WERT1='Meier',WERT2='Müller'"},
    {nullptr, "SELECT WIDTH,HEIGHT FROM TABLEAUS WHERE ID LIKE 1"},
};

// Replaces every occurrence of each {name} by its kept value. After each replacement it searches
// again from the start, and name.size() + 2 also covers the two braces. With n kept as 7,
// "ABSCHNITT = '{n}_12345'" becomes "ABSCHNITT = '7_12345'". A placeholder whose name has no kept
// value stays in the text unchanged.
std::string expand(std::string sql, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values)
    for (std::size_t at; (at = sql.find("{" + name + "}")) != std::string::npos;)
      sql.replace(at, name.size() + 2, value);
  // sql was taken by value, so the table's text is never changed and every step starts from its
  // original form.
  return sql;
}

} // namespace

// Runs every step in order, records each rejected statement with its error and goes on, so one run
// lists every statement the schema does not accept. The two checks at the end then test values the
// steps produced.
TEST_F(UpdatedDatabase, ServiceStatementsRunOnTheSchema) {
  std::map<std::string, std::string> values;
  for (const Step& step : kSteps) {
    // Expanded with the values kept so far, so a step can only use names kept by steps above it.
    const std::string sql = expand(step.sql, values);
    // Reset for each step, so a step that returns no row does not pass the previous step's value
    // on to the next.
    std::string value;
    try {
      // Each step opens its own connection inside the try, so an error while connecting is also
      // reported with that step's statement.
      TFDConnection connection;
      // Takes the parameters of the fixture's database, so every step works on the same updated
      // schema.
      connection.Params = fresh_->db.connection.Params;
      connection.open();
      // Statements that give a row, SELECTs and anything with RETURNING, run through ExecuteSQL.
      // Everything else, including the lower-case merge statements, runs through ExecuteSQLp. Both
      // checks are case-sensitive, and every SELECT and RETURNING in the table is written in upper
      // case.
      if (sql.starts_with("SELECT") || sql.find("RETURNING") != std::string::npos) {
        const auto query = ExecuteSQL(connection, sql);
        // When no row comes back, value stays empty. The select of an incident with status
        // 'Unwetter' is such a case, because no step sets that status.
        if (!query->Eof()) value = query->AsString(0);
      } else {
        ExecuteSQLp(connection, sql);
      }
    } catch (const std::exception& e) {
      // The failing statement is printed after expansion, showing the values its placeholders
      // received.
      ADD_FAILURE() << sql << "\n  " << e.what();
    }
    // The value is stored even when it is empty or the step failed. Later placeholders then expand
    // to empty text, so a failure in a step that keeps a value can make later steps fail too. The
    // first failure reported is the one to look at.
    if (step.result) values[step.result] = value;
  }
  // The select joins the four crew counts with commas, and a NULL in any of them would make the
  // whole text NULL. A resource inserted with only its call sign must therefore get 0 in each
  // count, so that later code can copy them.
  EXPECT_EQ(values["crew"], "0,0,0,0") << "a resource made on the fly has crew counts to copy";
  // Two steps write messages for situation "l": the insert kept as "m" and the documentation
  // message. Both must land under that situation.
  EXPECT_EQ(fresh_->db.value("SELECT COUNT(*) FROM LF_NACHRICHTEN WHERE LAGE = " + values["l"]), "2");
}
