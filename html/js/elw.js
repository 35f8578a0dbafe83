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

/* The submitter is the button that sent the form: its name and value travel
   with the fields, as in a form post. */
function formtext(form, submitter) {
  var parts = [];
  new FormData(form, submitter).forEach(function (value, name) {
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

/* The service sends its pages in ISO-8859-1 (Windows-1252 to a browser);
   Response.text() would read every answer as UTF-8. */
function decodedtext(response) {
  var type = response.headers.get('Content-Type') || '';
  var charset = /charset=([^;]+)/i.exec(type);
  return response.arrayBuffer().then(function (bytes) {
    return new TextDecoder(charset ? charset[1].trim() : 'windows-1252').decode(bytes);
  });
}

function fetchtext(url, body) {
  var options = { credentials: 'same-origin' };
  if (body !== undefined) {
    options.method = 'POST';
    options.headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
    options.body = body;
  }
  return fetch(url, options).then(decodedtext)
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
    else window.alert(messageof(text));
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
    answer.textContent = ok ? successText : messageof(text);
    answer.classList.toggle('erfolg', ok);
    if (ok) form.reset();
  }, function () {});
  return false;
}

/* Lists that refresh themselves: an element with data-ajax="site" is filled
   with that site's fragment every data-interval seconds. Its other data-
   attributes travel as request parameters of the same name
   (data-einsatznummer="17" sends einsatznummer=17). The timers belong to
   the page shown; a page put in its place by a form's answer starts its own. */
var ELW_OWN_KEYS = ['ajax', 'interval'];
var ELW_TIMERS = [];

function fragmenturl(element) {
  var query = 'ajax=' + encode1252(element.dataset.ajax);
  Object.keys(element.dataset).forEach(function (key) {
    if (ELW_OWN_KEYS.indexOf(key) < 0) query += '&' + encode1252(key) + '=' + encode1252(element.dataset[key]);
  });
  return '/service.html?' + query;
}

/* A list the user is typing in, or has a dialog of open in, waits. */
function inuse(element) {
  return element.contains(document.activeElement) || element.querySelector('details[open]') !== null;
}

/* An answer shown inside a list (an element of class "antwort" with an id,
   beside the button that sent it) stays when the list is loaded anew. */
function keptanswers(element) {
  return Array.prototype.filter.call(element.querySelectorAll('.antwort[id]'), function (answer) {
    return answer.textContent !== '';
  }).map(function (answer) {
    return { id: answer.id, text: answer.textContent, ok: answer.classList.contains('erfolg') };
  });
}

function reloadpart(element) {
  return fetchtext(fragmenturl(element)).then(function (text) {
    var answers = keptanswers(element);
    element.innerHTML = text;
    answers.forEach(function (answer) {
      var again = document.getElementById(answer.id);
      if (!again || !element.contains(again)) return;
      again.textContent = answer.text;
      again.classList.toggle('erfolg', answer.ok);
    });
  }, function () {});
}

function refreshparts() {
  document.querySelectorAll('[data-ajax]').forEach(reloadpart);
}

function startrefresh() {
  document.querySelectorAll('[data-ajax]').forEach(function (element) {
    if (element.children.length === 0) reloadpart(element);
    var seconds = Number(element.dataset.interval) || 15;
    ELW_TIMERS.push(setInterval(function () {
      if (!document.hidden && !inuse(element)) reloadpart(element);
    }, seconds * 1000));
  });
}

function stoprefresh() {
  ELW_TIMERS.forEach(clearInterval);
  ELW_TIMERS = [];
}

/* A page that is the answer to a post takes the address of its own view,
   so that reloading shows the view instead of posting again. */
function ownaddress() {
  var page = document.querySelector('[data-adresse]');
  if (page && window.location.pathname + window.location.search !== page.dataset.adresse) {
    window.history.replaceState(null, '', page.dataset.adresse);
  }
}

/* A list of choices shows the value stored (data-wert) chosen. */
function presetchoices() {
  document.querySelectorAll('select[data-wert]').forEach(function (select) {
    select.value = select.dataset.wert;
  });
}

document.addEventListener('DOMContentLoaded', function () {
  ownaddress();
  presetchoices();
  startrefresh();
});

/* Parameters are lines on the service's side, so a line break inside a value
   must not travel as one: text areas marked data-umbruch send the service's
   marker (restored when a record is updated), all others a blank. */
document.addEventListener('formdata', function (event) {
  event.target.querySelectorAll('textarea[name]').forEach(function (area) {
    var marker = area.dataset.umbruch !== undefined ? '~~zeilenumbruch' : ' ';
    event.formData.set(area.name, area.value.replace(/\r?\n/g, marker));
  });
});

/* Short answers of the actions: "ok" or "OK" for success, otherwise a
   German message, which an error page carries as its text. */
function answerok(text) {
  return text.trim().toLowerCase() === 'ok';
}

/* Answers are HTML (values in them escaped): shown as their text, a line
   for each heading, paragraph or line break ("<h1>Fehler</h1><p>...").
   The parsed answer is never part of the page, so nothing in it runs. */
function messageof(text) {
  var body = new DOMParser().parseFromString(text.trim(), 'text/html').body;
  body.querySelectorAll('br').forEach(function (br) { br.replaceWith('\n'); });
  body.querySelectorAll('h1, h2, h3, h4, h5, h6, p, div, li').forEach(function (block) { block.append('\n'); });
  return body.textContent.split('\n').map(function (line) { return line.trim(); })
    .filter(function (line) { return line !== ''; }).join('\n');
}

/* Some actions answer only that they failed ("error", "Fehler!") or answer
   nothing; the page names what did not happen and the likely reason
   (data-fehler, data-leer on the form or button), else this text. */
var ELW_BARE_FAILURES = ['error', 'fehler', 'fehler!'];
var ELW_NOT_DONE = 'Die Aktion konnte nicht ausgef\u00fchrt werden \u2013 ist der Einsatz geschlossen?';

function failuretext(text, options) {
  var message = messageof(text);
  if (message === '') return options.empty || options.failure || ELW_NOT_DONE;
  if (ELW_BARE_FAILURES.indexOf(message.toLowerCase()) >= 0) return options.failure || ELW_NOT_DONE;
  return message;
}

/* Whole pages answer the forms of whole pages: the next page on success,
   or the form again with a message. Short answers are never whole pages. */
function wholepage(text) {
  return /<html[\s>]/i.test(text);
}

/* Puts a page the service answered in the place of this one, as the form
   post of old did; the address stays that of the form (or becomes the
   page's own, data-adresse), so reloading posts nothing again. */
function showpage(text) {
  var next = new DOMParser().parseFromString(text, 'text/html');
  stoprefresh();
  document.title = next.title;
  document.body.replaceWith(document.adoptNode(next.body));
  window.scrollTo(0, 0);
  ownaddress();
  presetchoices();
  startrefresh();
}

function showanswer(id, text, ok) {
  var element = id ? document.getElementById(id) : null;
  if (!element) {
    if (!ok) window.alert(text);
    return;
  }
  element.textContent = text;
  element.classList.toggle('erfolg', ok);
  // An answer below the control that sent it may lie just off the screen.
  if (text !== '' && element.scrollIntoView) element.scrollIntoView({ block: 'nearest' });
}

/* Posts an action and shows its answer. options: answer (element id),
   success (text shown on success), empty (text for an empty answer),
   failure (text for a bare failure word), dialog (element that takes a
   dialog the service answers with). A whole page answered takes the place
   of this one. Resolves to true on a short success answer. */
function postaction(body, options) {
  return fetchtext('/service.html', body).then(function (text) {
    if (wholepage(text)) {
      showpage(text);
      return false;
    }
    if (text.indexOf('data-dialog') >= 0) {
      var box = document.getElementById(options.dialog || 'dialog');
      if (box) box.innerHTML = text;
      showanswer(options.answer, '', false);
      return false;
    }
    var ok = answerok(text);
    showanswer(options.answer, ok ? (options.success || 'Gespeichert.') : failuretext(text, options), ok);
    return ok;
  }, function () { return false; });
}

/* Forms with data-answer are sent by script, so a failure's message shows
   beside the form while it keeps what was typed. A form is sent once at a
   time (a second click would open a second incident). On success they go
   to data-weiter, or reset themselves (data-reset), close the dialog they
   stand in and refresh the page's lists. */
document.addEventListener('submit', function (event) {
  var form = event.target;
  if (form.dataset.answer === undefined) return;
  event.preventDefault();
  if (form.dataset.sendet !== undefined) return;
  if (form.dataset.confirm && !window.confirm(form.dataset.confirm)) return;
  form.dataset.sendet = '';
  postaction(formtext(form, event.submitter), {
    answer: form.dataset.answer, success: form.dataset.success,
    empty: form.dataset.leer, failure: form.dataset.fehler, dialog: form.dataset.dialog
  }).then(function (ok) {
    delete form.dataset.sendet;
    if (!ok) return;
    if (form.dataset.weiter) {
      window.location.href = form.dataset.weiter;
      return;
    }
    if (form.dataset.reset !== undefined) form.reset();
    var dialog = form.closest('[data-dialog]');
    if (dialog) dialog.remove();
    refreshparts();
  });
});

/* Buttons with data-action post that action with their other data-
   attributes as parameters (data-rufname, data-status ...). */
var ELW_BUTTON_KEYS = ['answer', 'success', 'confirm', 'fehler', 'leer'];

document.addEventListener('click', function (event) {
  var target = event.target instanceof Element ? event.target : null;
  var closer = target && target.closest('[data-schliessen]');
  if (closer) {
    closer.closest('[data-dialog]').remove();
    return;
  }
  var button = target && target.closest('button[data-action]');
  if (!button) return;
  if (button.dataset.confirm && !window.confirm(button.dataset.confirm)) return;
  var params = [];
  Object.keys(button.dataset).forEach(function (key) {
    if (ELW_BUTTON_KEYS.indexOf(key) < 0) params.push(encode1252(key) + '=' + encode1252(button.dataset[key]));
  });
  postaction(params.join('&'), {
    answer: button.dataset.answer, success: button.dataset.success,
    empty: button.dataset.leer, failure: button.dataset.fehler
  })
    .then(function (ok) { if (ok) refreshparts(); });
});

/* Choosing an entry of a list fills further fields of the form from the
   entry's data- attributes: data-ort fills fieldORT. */
function fillfromchoice(control) {
  var option = null;
  if (control.tagName === 'SELECT') {
    option = control.selectedOptions[0];
  } else if (control.list) {
    option = Array.prototype.find.call(control.list.options, function (o) { return o.value === control.value; });
  }
  if (!option || !control.form) return;
  Object.keys(option.dataset).forEach(function (key) {
    var field = control.form.elements['field' + key.toUpperCase()];
    if (field) field.value = option.dataset[key];
  });
}

['input', 'change'].forEach(function (type) {
  document.addEventListener(type, function (event) {
    var control = event.target;
    if (control.dataset && control.dataset.fuellt !== undefined) fillfromchoice(control);
  });
});

/* Check boxes marked data-liste send one value per name: the chosen values
   joined by ";" (the recipients of a situation message). */
document.addEventListener('formdata', function (event) {
  var names = [];
  event.target.querySelectorAll('input[type=checkbox][data-liste]').forEach(function (box) {
    if (names.indexOf(box.name) < 0) names.push(box.name);
  });
  names.forEach(function (name) {
    event.formData.set(name, event.formData.getAll(name).join(';'));
  });
});

/* Windows-1252 bytes of a text for a multipart body; a character without a
   byte there becomes "?", which the service drops from file names. */
function bytes1252(text) {
  var out = [];
  for (var ch of String(text)) {
    var code = ch.codePointAt(0);
    if (code < 0x80 || (code >= 0xa0 && code <= 0xff)) out.push(code);
    else out.push(ELW_CP1252[code] || 0x3f);
  }
  return new Uint8Array(out);
}

/* The message's files as the service reads them: keyvalue first, then the
   files as file1, file2 ... with their names in Windows-1252. The action
   travels in the address, where the service looks for it. */
function attachmentbody(message, files) {
  var boundary = '----ZiraAnhang' + Date.now().toString(16);
  var parts = [];
  function head(name, filename) {
    var text = '--' + boundary + '\r\nContent-Disposition: form-data; name="' + name + '"';
    if (filename !== undefined) {
      text += '; filename="' + filename.replace(/["\r\n]/g, '_') + '"\r\nContent-Type: application/octet-stream';
    }
    return bytes1252(text + '\r\n\r\n');
  }
  parts.push(head('keyvalue'), bytes1252(String(message) + '\r\n'));
  Array.prototype.forEach.call(files, function (file, index) {
    parts.push(head('file' + (index + 1), file.name), file, bytes1252('\r\n'));
  });
  parts.push(bytes1252('--' + boundary + '--\r\n'));
  return { body: new Blob(parts), type: 'multipart/form-data; boundary=' + boundary };
}

function sendattachments(message, files) {
  var upload = attachmentbody(message, files);
  return fetch('/service.html?action=savenachranhang', {
    method: 'POST', credentials: 'same-origin',
    headers: { 'Content-Type': upload.type }, body: upload.body
  }).then(decodedtext);
}

/* The message form: the service answers the new message's id or a
   refusal; attachments follow in a second request once the message exists.
   A message whose attachment failed is not sent again: the next click only
   sends its files. On success the list shows the new message; on a failure
   the form keeps everything typed and shows why. */
function sendnachricht(form) {
  var answer = form.dataset.nachrichtantwort;
  if (form.dataset.sendet !== undefined) return false;
  form.dataset.sendet = '';
  var files = form.querySelector('input[type=file]');
  var chosen = files ? files.files : [];
  var finish = function (text, ok) {
    delete form.dataset.sendet;
    showanswer(answer, text, ok);
  };
  var saved = form.dataset.nachricht
    ? Promise.resolve(form.dataset.nachricht)
    : fetchtext('/service.html', formtext(form)).then(function (text) {
      var id = text.trim();
      if (!/^[0-9]+$/.test(id)) throw new Error(failuretext(text, { failure: 'Die Nachricht konnte nicht gespeichert werden.' }));
      return id;
    });
  saved.then(function (id) {
    form.dataset.nachricht = id;
    return (chosen.length === 0 ? Promise.resolve('ok') : sendattachments(id, chosen)).then(function (reply) {
      if (!answerok(reply)) {
        finish('Die Nachricht ist gespeichert, der Anhang nicht: ' + messageof(reply) +
               '\nErneut senden schickt nur den Anhang.', false);
        return;
      }
      delete form.dataset.nachricht;
      form.reset();
      finish('Nachricht gespeichert.', true);
      refreshparts();
    });
  }).catch(function (error) {
    // A failed fetch is a TypeError; the other errors carry the service's answer.
    finish(error instanceof TypeError ? 'Der Dienst ist nicht erreichbar. Die Nachricht wurde nicht gesendet.'
                                      : error.message, false);
  });
  return false;
}

/* Paging buttons of the situation logs call these with the page size and
   the page; each log's list stands in the element named after it. */
function showlagefragment(log, records, seite) {
  var site = log + '_liste';
  var element = document.getElementById(site);
  if (!element) return;
  fetchtext('/service.html?ajaxlage=' + encode1252(site) + '&records=' + encode1252(records) +
            '&seite=' + encode1252(seite)).then(function (text) {
    element.innerHTML = text;
  }, function () {});
}
function showlageverlauf(records, seite) { showlagefragment('lageverlauf', records, seite); }
function showlageverlauf_own(records, seite) { showlagefragment('lageverlauf_own', records, seite); }
function showauftragsverfolgung(records, seite) { showlagefragment('auftragsverfolgung', records, seite); }
function showauftragsverfolgung_offen(records, seite) { showlagefragment('auftragsverfolgung_offen', records, seite); }

/* A log page names its log (data-protokoll) and shows its first page. */
document.addEventListener('DOMContentLoaded', function () {
  document.querySelectorAll('[data-protokoll]').forEach(function (element) {
    showlagefragment(element.dataset.protokoll, 25, 1);
  });
});

/* Further files for a message that exists (data-nachricht: its id). */
function sendanhang(form) {
  var files = form.querySelector('input[type=file]').files;
  if (files.length === 0) return false;
  sendattachments(form.dataset.nachricht, files).then(function (reply) {
    if (answerok(reply)) window.location.reload();
    else showanswer(form.dataset.anhangantwort, messageof(reply), false);
  }, function () {
    showanswer(form.dataset.anhangantwort, 'Der Dienst ist nicht erreichbar. Der Anhang wurde nicht gespeichert.', false);
  });
  return false;
}

/* Buttons of a message's own page set the caller's state of it
   (data-nrstatus, data-nachricht: the message's id). */
document.addEventListener('click', function (event) {
  var button = event.target instanceof Element ? event.target.closest('button[data-nrstatus]') : null;
  if (button) setnrstat(button.dataset.nrstatus, button.dataset.nachricht);
});

/* A link to a folded card (a details element) unfolds it; so does an
   address that names one, as the answer link of a message does. */
function unfold(id) {
  var target = id ? document.getElementById(id) : null;
  if (target && target.tagName === 'DETAILS') target.open = true;
}
document.addEventListener('click', function (event) {
  var link = event.target instanceof Element ? event.target.closest('a[href^="#"]') : null;
  if (link) unfold(link.getAttribute('href').substring(1));
});
document.addEventListener('DOMContentLoaded', function () {
  unfold(window.location.hash.substring(1));
});
