'use strict';
// Cuts Metro UI's stylesheets down to the rules the web interface can use.
//
//   node tools/purgemetro.js <output folder>
//
// Reads metro.css and icons.css from the repository's node_modules and
// writes the cut versions into the output folder. Every word in a template,
// script, control file, SQL script or C++ source that builds pages counts as
// used: PurgeCSS keeps each rule whose class, id, element or attribute
// appears among them. The icon font embedded in icons.css keeps only the
// glyphs that a remaining rule or one of the interface's own stylesheets
// (html/css) draws. The same inputs always give the same bytes.
const fs = require('node:fs');
const path = require('node:path');

const { PurgeCSS } = require('purgecss');
const subsetFont = require('subset-font');

const repository = path.resolve(__dirname, '..');
const output = process.argv[2];
if (!output) {
  console.error('usage: node tools/purgemetro.js <output folder>');
  process.exit(2);
}

// Folders whose files may name a class: the templates and scripts under
// html/, the control files, the database scripts (demo data) and every unit
// that writes markup.
const contentFolders = ['html', 'installation', 'admin/sql', 'pages', 'actions', 'situation', 'session', 'host',
  'exchange', 'reports'];
const contentExtensions = new Set(['.htm', '.html', '.js', '.css', '.dat', '.ini', '.sql', '.cpp', '.h']);

// Class names the interface assembles while it runs, whose full name is in
// no source: a template appends a value from the database to a prefix
// (`triage-%UHS_PRIO%`, `estatus-%STATUS%`, `nstatus-%SCHRITT%`,
// `ereignis-%ZEITRAUM%`). Their rules live in html/css/style.css today; the
// patterns keep any Metro rule of the same name, should one arise.
const assembledClasses = [/^triage-/, /^estatus-/, /^nstatus-/, /^ereignis-/];

function filesBelow(folder) {
  if (!fs.existsSync(folder)) return [];
  return fs.readdirSync(folder, { withFileTypes: true })
    .flatMap((entry) => {
      const file = path.join(folder, entry.name);
      if (entry.isDirectory()) return filesBelow(file);
      return contentExtensions.has(path.extname(entry.name).toLowerCase()) ? [file] : [];
    });
}

function contentFiles() {
  return contentFolders
    .flatMap((folder) => filesBelow(path.join(repository, folder)))
    .filter((file) => !/_test\.cpp$/.test(file))
    .sort();
}

async function purge(stylesheet, content) {
  const [result] = await new PurgeCSS().purge({
    content,
    css: [{ raw: fs.readFileSync(stylesheet, 'utf8') }],
    // Templates are Windows-1252 and C++ sources hold markup in string
    // literals: one extractor that takes every word reads them all alike.
    defaultExtractor: (text) => text.match(/[A-Za-z0-9_-]+/g) || [],
    safelist: { standard: assembledClasses },
    keyframes: true,
    variables: true,
  });
  return result.css;
}

// The characters that stylesheets draw with `content: "\e905"`.
function drawnCharacters(stylesheets) {
  const characters = new Set();
  for (const css of stylesheets) {
    for (const [, code] of css.matchAll(/content:\s*"\\([0-9a-fA-F]{1,6})"/g)) {
      characters.add(String.fromCodePoint(parseInt(code, 16)));
    }
  }
  return [...characters].sort().join('');
}

// Replaces the icon font embedded in icons.css by a WOFF2 file of only the
// glyphs drawn by icons.css itself or by the stylesheets given.
async function subsetIconFont(css, otherStylesheets) {
  const embedded = /url\(data:application\/font-woff;base64,([A-Za-z0-9+/=]+)\)/;
  const [font, data] = css.match(embedded) ?? [];
  if (!font) throw new Error('icons.css embeds no WOFF font where expected');
  const subset = await subsetFont(Buffer.from(data, 'base64'), drawnCharacters([css, ...otherStylesheets]),
    { targetFormat: 'woff2' });
  return css.replace(font, `url(data:font/woff2;base64,${subset.toString('base64')})`);
}

async function main() {
  const metro = path.join(repository, 'node_modules', 'metro4', 'build');
  const content = contentFiles().map((file) => ({
    raw: fs.readFileSync(file, 'latin1'),
    extension: 'html',
  }));
  fs.mkdirSync(output, { recursive: true });
  const ownStylesheets = filesBelow(path.join(repository, 'html', 'css')).sort()
    .map((file) => fs.readFileSync(file, 'utf8'));
  for (const name of ['metro.css', 'icons.css']) {
    let css = await purge(path.join(metro, name), content);
    if (name === 'icons.css') css = await subsetIconFont(css, ownStylesheets);
    // Written beside and then renamed, so the server never sends half a file.
    const target = path.join(output, name);
    fs.writeFileSync(`${target}.neu`, css);
    fs.renameSync(`${target}.neu`, target);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
