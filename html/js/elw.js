/* Client functions of the web interface. The program's page fragments call
   loaddiv, showlageeintrag, setnrstat and insertTextAtCursor by name.
   The file is sent without a charset of its own, so it stays ASCII. */

/* The service reads form values as Windows-1252, as browsers send them from
   its pages. Scripted requests must encode the same way, or a password set
   here would not match the one the login form sends. Characters outside
   Windows-1252 become numeric character references, as in a form post. */
var ELW_CP1252 = {
  0x20ac: 0x80, 0x201a: 0x82, 0x0192: 0x83, 0x201e: 0x84, 0x2026: 0x85, 0x2020: 0x86,
  0x2021: 0x87, 0x02c6: 0x88, 0x2030: 0x89, 0x0160: 0x8a, 0x2039: 0x8b, 0x0152: 0x8c,
  0x017d: 0x8e, 0x2018: 0x91, 0x2019: 0x92, 0x201c: 0x93, 0x201d: 0x94, 0x2022: 0x95,
  0x2013: 0x96, 0x2014: 0x97, 0x02dc: 0x98, 0x2122: 0x99, 0x0161: 0x9a, 0x203a: 0x9b,
  0x0153: 0x9c, 0x017e: 0x9e, 0x0178: 0x9f
};

function encode1252(text) {
  var out = '';
  for (var ch of String(text)) {
    var code = ch.codePointAt(0);
    if (/[A-Za-z0-9\-_.~]/.test(ch)) {
      out += ch;
    } else if (code < 0x80 || (code >= 0xa0 && code <= 0xff) || ELW_CP1252[code]) {
      var b = ELW_CP1252[code] || code;
      out += '%' + (b < 16 ? '0' : '') + b.toString(16).toUpperCase();
    } else {
      out += encode1252('&#' + code + ';');
    }
  }
  return out;
}

function formtext(form) {
  var parts = [];
  new FormData(form).forEach(function (value, name) {
    parts.push(encode1252(name) + '=' + encode1252(value));
  });
  return parts.join('&');
}

/* Without a session the service answers fragments with these texts and whole
   requests with the login page; the browser then goes to the login. */
function sessionended(text) {
  return text === 'Session abgelaufen.' || text === 'Timeout' ||
    text.indexOf('name="action" value="anmelden"') >= 0;
}

function fetchtext(url, body) {
  var options = { credentials: 'same-origin' };
  if (body !== undefined) {
    options.method = 'POST';
    options.headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
    options.body = body;
  }
  return fetch(url, options).then(function (response) { return response.text(); })
    .then(function (text) {
      if (sessionended(text)) {
        window.location.href = '/';
        throw new Error('Sitzung beendet');
      }
      return text;
    });
}

/* Loads the fragment named site into the element with the given id. */
function loaddiv(id, site) {
  var element = document.getElementById(id);
  if (!element) return;
  fetchtext('/service.html?ajax=' + encode1252(site)).then(function (text) {
    element.innerHTML = text;
  }, function () {});
}

/* Opens a message of the selected situation by its number. */
function showlageeintrag(nummer) {
  window.location.href = '/service.html?showlagesite=lageeintrag&nummer=' + encode1252(nummer);
}

/* Sets the caller's state of a situation message and shows the list anew. */
function setnrstat(status, id) {
  fetchtext('/service.html?action=setnachrichtstatus&status=' + encode1252(status) +
            '&ID=' + encode1252(id)).then(function (text) {
    if (text === 'ok') window.location.reload();
    else window.alert(text);
  }, function () {});
}

/* Inserts text at the cursor of a text area (or replaces its selection). */
function insertTextAtCursor(element, text) {
  if (!element) return;
  var start = element.selectionStart, end = element.selectionEnd;
  element.value = element.value.substring(0, start) + text + element.value.substring(end);
  element.selectionStart = element.selectionEnd = start + text.length;
  element.focus();
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

/* Posts a form in the background for actions that answer with a bare text:
   "OK" shows the success text, anything else is the service's message. */
function sendform(form, answerId, successText) {
  var answer = document.getElementById(answerId);
  fetchtext('/service.html', formtext(form)).then(function (text) {
    var ok = text === 'OK';
    answer.textContent = ok ? successText : text;
    answer.classList.toggle('erfolg', ok);
    if (ok) form.reset();
  }, function () {});
  return false;
}
