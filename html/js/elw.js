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

/* Without a session the service answers fragments with these texts and all
   other requests with the login page, whose body is marked. A user's text
   reaches a page escaped, so it cannot forge that tag. */
function sessionended(text) {
  return text === 'Session abgelaufen.' || text === 'Timeout' ||
    /<body[^>]*\sdata-anmeldeseite[\s>]/.test(text);
}

/* A request the service did not take: its message says so in German.
   offline: it did not reach the service at all. */
function sendfailure(message, offline) {
  var error = new Error(message);
  error.sendfailure = true;
  error.offline = offline;
  return error;
}
var ELW_OFFLINE = 'Keine Verbindung zum Dienst \u2013 nichts wurde gesendet.';

/* The service sends its pages in ISO-8859-1 (Windows-1252 to a browser);
   Response.text() would read every answer as UTF-8. */
function decodedtext(response) {
  var type = response.headers.get('Content-Type') || '';
  var charset = /charset=([^;]+)/i.exec(type);
  return response.arrayBuffer().then(function (bytes) {
    return new TextDecoder(charset ? charset[1].trim() : 'windows-1252').decode(bytes);
  });
}

/* A request that meets an ended session goes again, with the same body,
   once the user has logged in again (sessionrenewed). */
function fetchtext(url, body, type) {
  var options = { credentials: 'same-origin' };
  if (body !== undefined) {
    options.method = 'POST';
    options.headers = { 'Content-Type': type || 'application/x-www-form-urlencoded' };
    options.body = body;
  }
  return fetch(url, options).then(function (response) {
    if (response.ok) return decodedtext(response);
    // A refusal of the service names its reason in German.
    return decodedtext(response).then(function (text) {
      throw sendfailure((messageof(text) || 'Der Dienst hat mit einem Fehler geantwortet.') +
                        ' (HTTP ' + response.status + ')', false);
    });
  }, function () {
    throw sendfailure(ELW_OFFLINE, true);
  }).then(function (text) {
    if (!sessionended(text)) return text;
    return sessionrenewed(body === undefined).then(function () { return fetchtext(url, body, type); });
  });
}

/* A session that ended while the page was open (the service ends idle
   ones). A page nobody typed in goes to the login when it next reads, as a
   board on the wall always did; otherwise the user gives the password in
   place and what was typed is sent after all. Requests that meet the ended
   session meanwhile wait for the same login. */
var ELW_TOUCHED = false;
var ELW_LOGIN = null;

function sessionrenewed(reading) {
  if (reading && !ELW_TOUCHED && !ELW_LOGIN) {
    window.location.href = '/';
    return Promise.reject(sendfailure('Die Anmeldung ist abgelaufen.', false));
  }
  if (!ELW_LOGIN) {
    ELW_LOGIN = askpassword().finally(function () { ELW_LOGIN = null; });
  }
  return ELW_LOGIN;
}

/* The login asks for the function; a first-aid post's session names only
   its post. */
function loginfunction(page) {
  return page.ebene === 'UHS' ? '*UHS*' + page.funktion : page.funktion;
}

/* A fresh login has no situation selected: the one the page worked in is
   selected again, so that what is sent lands there. */
function reselectsituation(page) {
  if (!page.lage || page.lage === '-1') return Promise.resolve();
  return fetch('/service.html', {
    method: 'POST', credentials: 'same-origin',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'action=lageselect&lageid=' + encode1252(page.lage)
  }).then(function () {}, function () {});
}

/* The page names who is logged in (data-benutzer, data-funktion on the
   body); a page that does not asks for the name and function too. Resolves
   once the service has a session again; rejects when the user cancels. */
function askpassword() {
  var page = document.body.dataset;
  var known = Boolean(page.benutzer && page.funktion);
  var dialog = document.createElement('dialog');
  dialog.className = 'anmeldedialog';
  dialog.setAttribute('aria-labelledby', 'anmeldedialog-titel');
  dialog.setAttribute('aria-describedby', 'anmeldedialog-text');
  dialog.innerHTML = '<form class="formular">' +
    '<h2 id="anmeldedialog-titel">Anmeldung abgelaufen</h2>' +
    '<p id="anmeldedialog-text">Ihre Eingaben bleiben erhalten. Geben Sie Ihr Kennwort ein; danach wird gesendet.</p>' +
    (known ? '<p class="anmeldedialog-wer"></p>'
      : '<label>Benutzername <input name="benutzer" autocomplete="username" autocapitalize="none" required></label>' +
        '<label>Funktion <input name="funktion" required></label>') +
    '<label>Kennwort <input type="password" name="passwort" autocomplete="current-password"></label>' +
    '<p class="antwort" role="alert"></p>' +
    '<div class="knoepfe"><button type="submit" class="button bg-darkRed fg-white bg-hover-red">Anmelden und senden</button>' +
    '<button type="button" class="button" data-abbrechen>Abbrechen</button></div></form>';
  if (known) dialog.querySelector('.anmeldedialog-wer').textContent = 'Benutzer ' + page.benutzer + ', Funktion ' + page.funktion;
  var form = dialog.querySelector('form');
  var message = dialog.querySelector('.antwort');
  var submit = form.querySelector('button[type=submit]');
  document.body.append(dialog);
  dialog.showModal();
  form.elements[known ? 'passwort' : 'benutzer'].focus();
  return new Promise(function (resolve, reject) {
    var loggedin = false;
    dialog.addEventListener('close', function () {
      dialog.remove();
      if (!loggedin) reject(sendfailure('Nicht angemeldet \u2013 nichts wurde gesendet.', false));
    });
    dialog.querySelector('[data-abbrechen]').addEventListener('click', function () { dialog.close(); });
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      var fields = form.elements;
      var body = 'action=anmelden&benutzer=' + encode1252(known ? page.benutzer : fields.benutzer.value) +
        '&passwort=' + encode1252(fields.passwort.value) +
        '&funktion=' + encode1252(known ? loginfunction(page) : fields.funktion.value);
      submit.disabled = true;
      showanswer(message, 'Anmeldung l\u00e4uft \u2026', 'laeuft');
      fetch('/service.html', {
        method: 'POST', credentials: 'same-origin',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: body
      }).then(decodedtext).then(function (text) {
        submit.disabled = false;
        if (sessionended(text)) {
          var refusal = new DOMParser().parseFromString(text, 'text/html').getElementById('meldung');
          showanswer(message, (refusal && refusal.textContent.trim()) || 'Die Anmeldung ist fehlgeschlagen.', null);
          fields.passwort.select();
          return;
        }
        loggedin = true;
        reselectsituation(page).then(function () {
          dialog.close();
          resolve();
        });
      }, function () {
        submit.disabled = false;
        showanswer(message, 'Keine Verbindung zum Dienst \u2013 bitte erneut versuchen.', null);
      });
    });
  });
}

/* An open form keeps its session alive while the page is shown; the page
   names the service's session lifetime in seconds (data-sitzung). */
function keepalive() {
  if (ELW_TOUCHED && !ELW_LOGIN && document.visibilityState === 'visible') {
    fetch('/keepalive', { credentials: 'same-origin' }).catch(function () {});
  }
}

document.addEventListener('input', function (event) {
  if (event.target.form) ELW_TOUCHED = true;
});
document.addEventListener('visibilitychange', keepalive);
document.addEventListener('DOMContentLoaded', function () {
  var seconds = Number(document.body.dataset.sitzung) || 900;
  setInterval(keepalive, seconds * 1000 / 5);
});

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

/* Sets the caller's state of a situation message and shows the page anew.
   The answer shows beside the button pressed (the focused one when a
   fragment of the program calls this by name). */
function setnrstat(status, id, button) {
  var control = button || (document.activeElement instanceof HTMLButtonElement ? document.activeElement : null);
  postaction('action=setnachrichtstatus&status=' + encode1252(status) + '&ID=' + encode1252(id), {
    answer: control ? answerelement(control) : null, buttons: control ? [control] : [],
    retry: function () { setnrstat(status, id, control); }
  }).then(function (ok) { if (ok) window.location.reload(); });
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
  var buttons = submitbuttons(form);
  postaction(formtext(form), {
    answer: answerelement(buttons[0] || form, answerId), buttons: buttons, success: successText,
    retry: function () { form.requestSubmit(); }
  }).then(function (ok) { if (ok) form.reset(); });
  return false;
}

/* Lists that refresh themselves: an element with data-ajax="site" is filled
   with that site's fragment every data-interval seconds (0: once, for a
   record that no longer changes). Its other data-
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

/* Answers beside the buttons of a list stay when the list is loaded anew. */
function reloadpart(element) {
  return fetchtext(fragmenturl(element)).then(function (text) {
    var kept = Array.prototype.filter.call(element.querySelectorAll('[data-antwortbei]'), function (answer) {
      return answer.dataset.antwortbei !== '' && answer.elwAnswer;
    }).map(function (answer) { return { key: answer.dataset.antwortbei, shown: answer.elwAnswer }; });
    element.innerHTML = text;
    kept.forEach(function (answer) {
      var button = findbutton(answer.key, element);
      if (button) showanswer(answerelement(button, button.dataset.answer), answer.shown.text, answer.shown.state, answer.shown.retry);
    });
    showwaiting();
  }, function () {});
}

/* The suggestions of a field with a list (free resources to dispatch) come
   from the service as the user types: the first 50 that contain the text,
   so a page of a large installation does not carry thousands of them. */
var ELW_SUGGEST_TIMER = null;
document.addEventListener('input', function (event) {
  var list = event.target.list;
  if (!list || !list.dataset.ajax) return;
  clearTimeout(ELW_SUGGEST_TIMER);
  ELW_SUGGEST_TIMER = setTimeout(function () {
    list.dataset[event.target.name] = event.target.value;
    reloadpart(list);
  }, 200);
});

function refreshparts() {
  document.querySelectorAll('[data-ajax]').forEach(reloadpart);
}

function startrefresh() {
  document.querySelectorAll('[data-ajax]').forEach(function (element) {
    if (element.children.length === 0) reloadpart(element);
    if (element.dataset.interval === '0') return;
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
  ELW_TOUCHED = false;
  showwaiting();
}

/* Where a send's answer shows: the element its data-answer names, else one
   kept right after the control's group (role="group") or the control
   itself, which remembers the action of the button pressed. */
function answerelement(control, id) {
  var element = id ? document.getElementById(id) : null;
  if (!element) {
    var anchor = control.closest('[role=group]') || control;
    element = anchor.nextElementSibling;
    if (!element || !element.hasAttribute('data-antwortbei')) {
      element = document.createElement('span');
      element.className = 'antwort';
      element.setAttribute('role', 'status');
      element.setAttribute('aria-live', 'polite');
      anchor.after(element);
    }
  }
  element.dataset.antwortbei = control.dataset.action !== undefined ? actionparams(control) : '';
  return element;
}

/* state: "laeuft" while a send is under way, "erfolg", "wartet" (waits for
   the connection), none for a failure; retry offers to send again. Without
   an element a failure is told by the browser. */
function showanswer(element, text, state, retry) {
  if (!element) {
    if (!state && text) window.alert(text);
    return;
  }
  element.elwAnswer = { text: text, state: state, retry: retry };
  element.textContent = text;
  ['laeuft', 'erfolg', 'wartet'].forEach(function (name) {
    element.classList.toggle(name, name === state);
  });
  if (retry) {
    var again = document.createElement('button');
    again.type = 'button';
    again.className = 'button erneut';
    again.textContent = 'Erneut senden';
    again.addEventListener('click', retry);
    element.append(document.createElement('br'), again);
  }
}

/* An answer below the control that sent it may lie just off a phone's
   screen. Answers restored into a reloaded list do not move the page. */
function reveal(element) {
  if (element && element.textContent !== '' && element.scrollIntoView) element.scrollIntoView({ block: 'nearest' });
}

function submitbuttons(form) {
  return Array.prototype.slice.call(form.querySelectorAll('button:not([type=button]):not([type=reset]), input[type=submit]'));
}

/* Marks a send as under way: its buttons wait, the earlier answer goes.
   Returns what ends that state; focus returns to the button it left. */
function startsending(buttons, element) {
  var focused = buttons.indexOf(document.activeElement) >= 0 ? document.activeElement : null;
  buttons.forEach(function (button) { button.disabled = true; });
  showanswer(element, 'Wird gesendet \u2026', 'laeuft');
  return function () {
    buttons.forEach(function (button) { button.disabled = false; });
    if (focused && focused.isConnected && (document.activeElement === document.body || document.activeElement === null)) {
      focused.focus();
    }
  };
}

/* Posts an action and shows its answer. options: answer (element), buttons
   (wait while it is under way), success (text shown on success), empty
   (text for an empty answer), failure (text for a bare failure word),
   dialog (element that takes a dialog the service answers with), retry
   (sends again after a failed request), offline (takes a request that found
   no connection instead). A whole page answered takes the place of this
   one. Resolves to true on a short success answer. */
function postaction(body, options) {
  var done = startsending(options.buttons || [], options.answer);
  return fetchtext('/service.html', body).then(function (text) {
    done();
    if (wholepage(text)) {
      showpage(text);
      return false;
    }
    if (text.indexOf('data-dialog') >= 0) {
      var box = document.getElementById(options.dialog || 'dialog');
      if (box) box.innerHTML = text;
      showanswer(options.answer, '', 'erfolg');
      return false;
    }
    var ok = answerok(text);
    showanswer(options.answer, ok ? (options.success || 'Gespeichert.') : failuretext(text, options), ok ? 'erfolg' : null);
    reveal(options.answer);
    return ok;
  }, function (error) {
    done();
    if (error.offline && options.offline && options.offline()) return false;
    showanswer(options.answer, error.message, null, error.sendfailure ? options.retry : null);
    reveal(options.answer);
    return false;
  });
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
  var submitter = event.submitter && event.submitter.form === form ? event.submitter : null;
  postaction(formtext(form, submitter), {
    answer: answerelement(submitter || form, form.dataset.answer), buttons: submitbuttons(form),
    success: form.dataset.success, empty: form.dataset.leer, failure: form.dataset.fehler,
    dialog: form.dataset.dialog,
    retry: function () { form.requestSubmit(submitter && submitter.isConnected ? submitter : undefined); }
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
var ELW_BUTTON_KEYS = ['answer', 'success', 'confirm', 'fehler', 'leer', 'warteschlange'];

function actionparams(button) {
  var params = [];
  Object.keys(button.dataset).forEach(function (key) {
    if (ELW_BUTTON_KEYS.indexOf(key) < 0) params.push(encode1252(key) + '=' + encode1252(button.dataset[key]));
  });
  return params.join('&');
}

/* The button of the page (or of a part of it) that posts these parameters. */
function findbutton(params, within) {
  return Array.prototype.find.call((within || document).querySelectorAll('button[data-action]'), function (button) {
    return actionparams(button) === params;
  }) || null;
}

/* A press of a button marked data-warteschlange waits behind earlier
   presses that wait for the connection, and waits itself when it finds
   none. */
function pressbutton(button) {
  var params = actionparams(button);
  var waits = button.dataset.warteschlange !== undefined;
  if (waits && waiting().length > 0 && enqueue(button, params)) return;
  postaction(params, {
    answer: answerelement(button, button.dataset.answer), buttons: [button],
    success: button.dataset.success, empty: button.dataset.leer, failure: button.dataset.fehler,
    retry: function () { pressbutton(findbutton(params) || button); },
    offline: waits ? function () { return enqueue(button, params); } : null
  }).then(function (ok) { if (ok) refreshparts(); });
}

/* Presses that found no connection wait in the browser (kept across a
   reload) and go out in the order pressed once the service can be reached:
   on the browser's "online", when a page loads, and every 20 seconds while
   some wait. Each shows "wartet auf Verbindung" beside its button, and the
   page says how many wait. A press belongs to the user and function that
   made it: another login in the same browser neither sends nor shows it. */
var ELW_QUEUE = 'elw-warteschlange';
var ELW_FLUSH = null;

function queueowner() {
  return (document.body.dataset.benutzer || '') + '\n' + (document.body.dataset.funktion || '');
}

function storedwaiting() {
  try {
    return JSON.parse(window.localStorage.getItem(ELW_QUEUE)) || [];
  } catch (error) {
    return [];
  }
}

function waiting() {
  var owner = queueowner();
  return storedwaiting().filter(function (entry) { return entry.owner === owner; });
}

function storewaiting(list) {
  window.localStorage.setItem(ELW_QUEUE, JSON.stringify(list));
}

/* False when the browser keeps nothing (storage refused): the press then
   fails in plain view instead. */
function enqueue(button, params) {
  try {
    var list = storedwaiting();
    list.push({
      id: Date.now().toString(36) + Math.random().toString(36).slice(2), params: params, owner: queueowner(),
      label: button.title || button.textContent.trim(), success: button.dataset.success || 'Gespeichert.'
    });
    storewaiting(list);
  } catch (error) {
    return false;
  }
  showwaiting();
  sendwaiting();
  return true;
}

function dropwaiting(id) {
  storewaiting(storedwaiting().filter(function (entry) { return entry.id !== id; }));
}

function answerbeside(params, text, state, retry) {
  var button = findbutton(params);
  if (button) showanswer(answerelement(button, button.dataset.answer), text, state, retry);
}

/* Sends the first waiting press, then the next: a press the service
   answered (or refused) leaves the queue, one that still finds no
   connection stops the round and waits. */
function sendnextwaiting(sent) {
  var entry = waiting()[0];
  if (!entry) {
    if (sent) refreshparts();
    return Promise.resolve();
  }
  var again = function () { var button = findbutton(entry.params); if (button) pressbutton(button); };
  return fetchtext('/service.html', entry.params).then(function (text) {
    dropwaiting(entry.id);
    var ok = answerok(text);
    answerbeside(entry.params, ok ? entry.success : failuretext(text, {}), ok ? 'erfolg' : null);
    return sendnextwaiting(true);
  }, function (error) {
    if (error.offline) {
      if (sent) refreshparts();
      return undefined;
    }
    dropwaiting(entry.id);
    answerbeside(entry.params, entry.label + ': ' + error.message, null, again);
    return sendnextwaiting(sent);
  });
}

/* One round at a time, across the browser's tabs where it can tell. */
function sendwaiting() {
  if (ELW_FLUSH || waiting().length === 0) return;
  var round = function () { return sendnextwaiting(false); };
  ELW_FLUSH = Promise.resolve(navigator.locks ? navigator.locks.request(ELW_QUEUE, round) : round())
    .catch(function () {}).then(function () {
      ELW_FLUSH = null;
      showwaiting();
    });
}

function showwaiting() {
  var list = waiting();
  var beside = new Map();
  list.forEach(function (entry) {
    var button = findbutton(entry.params);
    if (!button) return;
    var element = answerelement(button, button.dataset.answer);
    beside.set(element, (beside.get(element) || []).concat([entry.label]));
  });
  beside.forEach(function (labels, element) {
    showanswer(element, labels.join(', ') + ' \u2013 wartet auf Verbindung', 'wartet');
  });
  var notice = document.getElementById('warteschlange');
  if (list.length === 0) {
    if (notice) notice.remove();
    return;
  }
  if (!notice) {
    notice = document.createElement('p');
    notice.id = 'warteschlange';
    notice.className = 'antwort wartet';
    notice.setAttribute('role', 'status');
    (document.querySelector('main') || document.body).prepend(notice);
  }
  notice.textContent = (list.length === 1 ? 'Eine Statusmeldung wartet' : list.length + ' Statusmeldungen warten') +
    ' auf Verbindung und ' + (list.length === 1 ? 'wird' : 'werden') +
    ' gesendet, sobald der Dienst wieder erreichbar ist.';
}

window.addEventListener('online', sendwaiting);
document.addEventListener('DOMContentLoaded', function () {
  showwaiting();
  sendwaiting();
  setInterval(sendwaiting, 20000);
});

document.addEventListener('click', function (event) {
  var target = event.target instanceof Element ? event.target : null;
  var closer = target && target.closest('[data-schliessen]');
  if (closer) {
    closer.closest('[data-dialog]').remove();
    return;
  }
  var button = target && target.closest('button[data-action]');
  if (!button || button.disabled) return;
  if (button.dataset.confirm && !window.confirm(button.dataset.confirm)) return;
  pressbutton(button);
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
  return fetchtext('/service.html?action=savenachranhang', upload.body, upload.type);
}

/* The message form: the service answers the new message's id or a
   refusal; attachments follow in a second request once the message exists.
   A message whose attachment failed is not sent again: the next click only
   sends its files. On success the list shows the new message; on a failure
   the form keeps everything typed and shows why. */
function sendnachricht(form) {
  if (form.dataset.sendet !== undefined) return false;
  form.dataset.sendet = '';
  var buttons = submitbuttons(form);
  var answer = answerelement(buttons[0] || form, form.dataset.nachrichtantwort);
  var done = startsending(buttons, answer);
  var files = form.querySelector('input[type=file]');
  var chosen = files ? files.files : [];
  var finish = function (text, ok, retry) {
    delete form.dataset.sendet;
    done();
    showanswer(answer, text, ok ? 'erfolg' : null, retry ? function () { form.requestSubmit(); } : null);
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
               '\nErneut senden schickt nur den Anhang.', false, true);
        return;
      }
      delete form.dataset.nachricht;
      form.reset();
      finish('Nachricht gespeichert.', true);
      refreshparts();
    });
  }).catch(function (error) {
    // A request that failed may be sent again; a refusal names what to change.
    finish(form.dataset.nachricht && error.sendfailure
      ? 'Die Nachricht ist gespeichert, der Anhang nicht: ' + error.message + '\nErneut senden schickt nur den Anhang.'
      : error.message, false, error.sendfailure);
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
  var buttons = submitbuttons(form);
  var answer = answerelement(buttons[0] || form, form.dataset.anhangantwort);
  var done = startsending(buttons, answer);
  sendattachments(form.dataset.nachricht, files).then(function (reply) {
    done();
    if (answerok(reply)) window.location.reload();
    else showanswer(answer, messageof(reply), null);
  }, function (error) {
    done();
    showanswer(answer, error.message, null, error.sendfailure ? function () { form.requestSubmit(); } : null);
  });
  return false;
}

/* Buttons of a message's own page set the caller's state of it
   (data-nrstatus, data-nachricht: the message's id). */
document.addEventListener('click', function (event) {
  var button = event.target instanceof Element ? event.target.closest('button[data-nrstatus]') : null;
  if (button) setnrstat(button.dataset.nrstatus, button.dataset.nachricht, button);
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
