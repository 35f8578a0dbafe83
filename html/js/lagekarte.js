/* The situation map (lage/lagekarte.htm): the map layers of MAP_USERLAYER as
   the service's GeoJSON export gives them, drawing and editing with
   Leaflet-Geoman, each change sent as an action, and the open incidents and
   the resources with coordinates as markers. Needs elw.js (fetchtext,
   encode1252, showanswer, failuretext). The file is sent without a charset
   of its own, so it stays ASCII. */
(function () {
  'use strict';

  var page = document.getElementById('lagekarte');
  if (!page || !window.L || !L.PM) return;

  var box = document.getElementById('karte');
  var answer = document.getElementById('kartenantwort');
  var hint = document.getElementById('kartenhinweis');
  var map = L.map(box, { zoomControl: false, attributionControl: false });
  var layers = {}; // layer id -> { name, group }
  var activeLayer = null;
  var markers = L.layerGroup();
  var ACTIVE_KEY = 'lagekarte-ebene';
  var NEW_KEY = 'lagekarte-neue-ebene';

  /* ---- texts and colours the export sends ---- */

  /* Texts and labels arrive with blanks and umlauts as HTML entities and a
     double quote as two acute accents; they are shown as text, never parsed
     as markup, so exactly these are turned back. */
  var ENCODED = {
    '&nbsp;': ' ', '&auml;': '\u00e4', '&Auml;': '\u00c4', '&uuml;': '\u00fc', '&Uuml;': '\u00dc',
    '&ouml;': '\u00f6', '&Ouml;': '\u00d6', '&szlig;': '\u00df', '\u00b4\u00b4': '"'
  };
  function decoded(text) {
    return String(text === undefined || text === null ? '' : text)
      .replace(/&(?:nbsp|auml|Auml|uuml|Uuml|ouml|Ouml|szlig);|\u00b4\u00b4/g, function (m) { return ENCODED[m]; });
  }

  /* Leaflet puts an attribution in as markup; the configured one is text. */
  function escaped(text) {
    var span = document.createElement('span');
    span.textContent = text;
    return span.innerHTML;
  }

  function number(text) {
    return Number(String(text).replace(',', '.'));
  }

  function rounded(value) {
    return Math.round(value * 1e7) / 1e7;
  }

  /* ---- how elements look ---- */

  function pathstyle(props, filled) {
    return {
      color: props.stroke || 'black', weight: number(props.strokewidth) || 1,
      fill: filled, fillColor: props.fill || 'yellow', fillOpacity: 0.35
    };
  }

  /* A symbol's picture is one the service serves by its name (the tactical
     signs); any other name shows as its text. */
  function symbolicon(icon, label) {
    var sign = document.createElement('div');
    sign.className = 'kartensymbol';
    var name = String(icon || '').trim();
    var signname = name.replace(/\.png$/i, '').replace(/^TZ_/i, '').replace(/_/g, ' ');
    if (/^[A-Za-z0-9_-]+\.png$/.test(name)) {
      var picture = document.createElement('img');
      picture.src = '/' + name;
      picture.alt = label === signname ? '' : signname;
      sign.append(picture);
    }
    if (label || !sign.firstChild) {
      var caption = document.createElement('span');
      caption.textContent = label || signname;
      sign.append(caption);
    }
    return L.divIcon({ html: sign, className: 'kartenmarke-rahmen', iconSize: [32, 32], iconAnchor: [16, 16] });
  }

  function texticon(text) {
    var label = document.createElement('span');
    label.className = 'kartentext';
    label.textContent = text;
    return L.divIcon({ html: label, className: 'kartenmarke-rahmen', iconSize: null, iconAnchor: [0, 10] });
  }

  function iconof(element) {
    return element.kind === 'text' ? texticon(element.props.text)
      : symbolicon(element.props.icon + '.png', element.props.icontext);
  }

  function titleof(element) {
    return element.kind === 'text' ? element.props.text : (element.props.icontext || element.props.icon);
  }

  /* ---- elements: GeoJSON in and out ---- */

  function position(pos) {
    return L.latLng(number(pos[1]), number(pos[0]));
  }

  /* The export repeats a ring's last corner to close it; the map closes
     rings itself. */
  function corners(ring) {
    var points = ring.map(position);
    while (points.length > 3 && points[points.length - 1].equals(points[0])) points.pop();
    return points;
  }

  /* The Leaflet layer of one feature of the export, with what it is
     (element: id, layer, kind, props); null for a shape the map does not
     know. */
  function fromfeature(feature, layerId) {
    var geometry = feature.geometry || {};
    var props = feature.properties || {};
    var coords = geometry.coordinates;
    var element = { id: String(props.id || ''), layer: layerId, props: {} };
    var shape = null;
    if (geometry.type === 'Polygon') {
      element.kind = 'flaeche';
      element.props = { stroke: props.stroke, strokewidth: props.strokewidth, fill: props.fill };
      shape = L.polygon(corners(coords[0]), pathstyle(props, true));
    } else if (geometry.type === 'LineString') {
      element.kind = 'linie';
      element.props = { stroke: props.stroke, strokewidth: props.strokewidth };
      shape = L.polyline(coords.map(position), pathstyle(props, false));
    } else if (geometry.type === 'Point' && props.radius !== undefined) {
      element.kind = 'kreis';
      element.props = { stroke: props.stroke, strokewidth: props.strokewidth, fill: props.fill };
      shape = L.circle(position(coords), L.extend({ radius: number(props.radius) || 1 }, pathstyle(props, Boolean(props.fill))));
    } else if (geometry.type === 'Point' && props.icon !== undefined) {
      element.kind = 'symbol';
      element.props = { icon: String(props.icon).trim().replace(/\.png$/i, ''), icontext: decoded(props.icontext) };
    } else if (geometry.type === 'Point' && props.text !== undefined) {
      element.kind = 'text';
      element.props = { text: decoded(props.text) };
    } else {
      return null;
    }
    if (!shape) shape = L.marker(position(coords), { icon: iconof(element), title: titleof(element), alt: titleof(element) });
    shape.element = element;
    return shape;
  }

  function path(latlngs) {
    return latlngs.map(function (p) { return [rounded(p.lng), rounded(p.lat)]; });
  }

  /* The GeoJSON the actions addlkelement and changelkelement read: the
     element as the first feature of a collection. A circle without fill
     sends none, so it stays without one. */
  function tojson(shape) {
    var element = shape.element;
    var props = {};
    Object.keys(element.props).forEach(function (key) {
      var value = element.props[key];
      if (value !== undefined && value !== null && !(key === 'fill' && value === '')) props[key] = String(value);
    });
    var geometry;
    if (element.kind === 'flaeche') {
      var ring = path(L.LineUtil.isFlat(shape.getLatLngs()) ? shape.getLatLngs() : shape.getLatLngs()[0]);
      ring.push(ring[0]);
      geometry = { type: 'Polygon', coordinates: [ring] };
    } else if (element.kind === 'linie') {
      geometry = { type: 'LineString', coordinates: path(shape.getLatLngs()) };
    } else {
      geometry = { type: 'Point', coordinates: path([shape.getLatLng()])[0] };
      if (element.kind === 'kreis') props.radius = String(Math.round(shape.getRadius() * 10) / 10);
    }
    return JSON.stringify({ type: 'FeatureCollection', features: [{ type: 'Feature', geometry: geometry, properties: props }] });
  }

  /* ---- sending ---- */

  function tell(text, state, retry) {
    showanswer(answer, text, state, retry);
  }

  function marksaved(shape, saved) {
    if (shape.setStyle) shape.setStyle({ dashArray: saved ? null : '6 6' });
    else if (shape.getElement()) shape.getElement().classList.toggle('ungesichert', !saved);
  }

  /* Changes of one element go out one after the other: a change made while
     its creation is under way waits for the new id. */
  function queue(shape, step) {
    shape.sending = (shape.sending || Promise.resolve()).then(step);
    return shape.sending;
  }

  function failed(shape, message, retry) {
    marksaved(shape, false);
    tell(message, null, retry);
  }

  function store(shape) {
    ELW_TOUCHED = true;
    queue(shape, function () {
      if (shape.removed) return null;
      var element = shape.element;
      var adding = !element.id;
      var body = adding
        ? 'action=addlkelement&layerid=' + encode1252(element.layer) + '&json=' + encode1252(tojson(shape))
        : 'action=changelkelement&featureid=' + encode1252(element.id) + '&json=' + encode1252(tojson(shape));
      tell('Wird gespeichert \u2026', 'laeuft');
      return fetchtext('/service.html', body).then(function (text) {
        var reply = text.trim();
        if (adding ? /^\d+$/.test(reply) : reply === '<result>ok</result>') {
          if (adding) element.id = reply;
          marksaved(shape, true);
          tell('Gespeichert.', 'erfolg');
        } else {
          failed(shape, failuretext(text, { empty: 'Das Element wurde nicht gespeichert.' }), function () { store(shape); });
        }
      }, function (error) {
        failed(shape, error.message, function () { store(shape); });
      });
    });
  }

  /* A removal the service did not take puts the element back. */
  function discard(shape) {
    ELW_TOUCHED = true;
    shape.removed = true;
    layers[shape.element.layer].group.removeLayer(shape);
    queue(shape, function () {
      if (!shape.element.id) {
        tell('Gel\u00f6scht.', 'erfolg');
        return null;
      }
      tell('Wird gel\u00f6scht \u2026', 'laeuft');
      var putback = function (message) {
        shape.removed = false;
        layers[shape.element.layer].group.addLayer(shape);
        tell(message, null, function () { shape.remove(); discard(shape); });
      };
      return fetchtext('/service.html', 'action=deletelkelement&featureid=' + encode1252(shape.element.id)).then(function (text) {
        if (text.trim() === '<result>ok</result>') tell('Gel\u00f6scht.', 'erfolg');
        else putback(failuretext(text, { empty: 'Das Element wurde nicht gel\u00f6scht.' }));
      }, function (error) {
        putback(error.message);
      });
    });
  }

  /* In edit mode a click on a text or symbol changes its wording. */
  function reword(shape) {
    var element = shape.element;
    if (!map.pm.globalEditModeEnabled() || (element.kind !== 'text' && element.kind !== 'symbol')) return;
    var key = element.kind === 'text' ? 'text' : 'icontext';
    var wording = window.prompt(element.kind === 'text' ? 'Text' : 'Beschriftung des Symbols', element.props[key]);
    if (wording === null || wording === element.props[key] || (key === 'text' && wording.trim() === '')) return;
    element.props[key] = wording;
    shape.options.title = titleof(element);
    shape.setIcon(iconof(element));
    store(shape);
  }

  function watch(shape) {
    shape.on('pm:edit', function () { store(shape); });
    shape.on('click', function () { reword(shape); });
  }

  /* ---- layers ---- */

  /* The layer export knows the caller by the session cookie, as every
     page does. */
  function readlayer(id) {
    var address = '/service.html?export=map_lagekarte&id=' + encode1252(id);
    return fetchtext(address).then(function (text) {
      var collection;
      try {
        collection = JSON.parse(text);
      } catch (e) {
        throw sendfailure('Die Ebene \u201e' + layers[id].name + '\u201c konnte nicht gelesen werden: ' +
                          (messageof(text) || 'keine Antwort'), false);
      }
      (collection.features || []).forEach(function (feature) {
        var shape = fromfeature(feature, id);
        if (!shape) return;
        layers[id].group.addLayer(shape);
        watch(shape);
      });
    });
  }


  function chooseactive(id) {
    activeLayer = id;
    try { window.localStorage.setItem(ACTIVE_KEY, id); } catch (e) { /* private mode */ }
    if (!map.hasLayer(layers[id].group)) {
      layers[id].group.addTo(map);
      page.querySelector('.kartenebene[data-ebene="' + id + '"] [data-sichtbar]').checked = true;
    }
  }

  /* The layer drawn on: the one just created, else the one last chosen,
     else the first. */
  function initialactive(rows) {
    var wanted = null;
    try {
      var created = window.sessionStorage.getItem(NEW_KEY);
      window.sessionStorage.removeItem(NEW_KEY);
      rows.forEach(function (row) { if (row.dataset.name === created) wanted = row.dataset.ebene; });
      if (!wanted) wanted = window.localStorage.getItem(ACTIVE_KEY);
    } catch (e) { /* storage refused */ }
    if (!layers[wanted]) wanted = rows.length ? rows[0].dataset.ebene : null;
    return wanted;
  }

  function setuplayers() {
    var rows = Array.prototype.slice.call(page.querySelectorAll('.kartenebene'));
    rows.forEach(function (row) {
      var id = row.dataset.ebene;
      layers[id] = { name: row.dataset.name, group: L.featureGroup().addTo(map) };
      row.querySelector('[data-sichtbar]').addEventListener('change', function (event) {
        if (event.target.checked) layers[id].group.addTo(map);
        else layers[id].group.remove();
      });
      row.querySelector('[type=radio]').addEventListener('change', function () { chooseactive(id); });
    });
    var active = initialactive(rows);
    if (active) {
      page.querySelector('.kartenebene[data-ebene="' + active + '"] [type=radio]').checked = true;
      chooseactive(active);
    }
    document.getElementById('neueebene').addEventListener('submit', function (event) {
      try { window.sessionStorage.setItem(NEW_KEY, event.target.elements.layername.value); } catch (e) { /* storage refused */ }
    });
    return Promise.all(rows.map(function (row) {
      return readlayer(row.dataset.ebene).catch(function (error) { tell(error.message, null); });
    }));
  }

  /* ---- incidents and resources ---- */

  function badge(text, kind) {
    var label = document.createElement('span');
    label.className = 'kartenbezug ' + kind;
    label.textContent = text;
    return L.divIcon({ html: label, className: 'kartenmarke-rahmen', iconSize: null, iconAnchor: [12, 12] });
  }

  function popup(lines, link) {
    var content = document.createElement('div');
    lines.forEach(function (line, i) {
      var p = document.createElement(i === 0 ? 'strong' : 'div');
      p.textContent = line;
      content.append(p);
    });
    if (link) {
      var a = document.createElement('a');
      a.href = link.href;
      a.textContent = link.text;
      content.append(a);
    }
    return content;
  }

  function located(span) {
    var lat = number(span.dataset.y), lng = number(span.dataset.x);
    return isFinite(lat) && isFinite(lng) && Math.abs(lat) <= 90 && Math.abs(lng) <= 180 ? L.latLng(lat, lng) : null;
  }

  function setupmarkers() {
    page.querySelectorAll('#kartenmarken [data-art=einsatz]').forEach(function (span) {
      var where = located(span);
      if (!where) return;
      var d = span.dataset;
      L.marker(where, { icon: badge('E ' + d.nummer, 'einsatz'), title: 'Einsatz ' + d.nummer + ': ' + d.titel, pmIgnore: true, einsatz: true })
        .bindPopup(popup(['Einsatz ' + d.nummer + ' (' + d.status + ')', d.titel, d.ort],
                         { href: '/service.html?showsite=einsatz&einsatznummer=' + encode1252(d.nummer), text: 'Einsatz \u00f6ffnen' }))
        .addTo(markers);
    });
    // Resources at one place (a station) share one marker.
    var places = {};
    page.querySelectorAll('#kartenmarken [data-art=einsatzmittel]').forEach(function (span) {
      var where = located(span);
      if (!where) return;
      var key = where.lat + ',' + where.lng;
      (places[key] = places[key] || { where: where, spans: [] }).spans.push(span);
    });
    Object.keys(places).forEach(function (key) {
      var spans = places[key].spans;
      var names = spans.map(function (s) {
        return s.dataset.rufname + ' (' + s.dataset.typ + ', Status ' + s.dataset.status + ')' +
          (s.dataset.einsatz ? ', Einsatz ' + s.dataset.einsatz : '');
      });
      var label = spans.length === 1 ? spans[0].dataset.rufname : spans.length + ' Einsatzmittel';
      L.marker(places[key].where, { icon: badge(label, 'einsatzmittel'), title: label + ': ' + names.join('; '), pmIgnore: true })
        .bindPopup(popup([label].concat(spans.length === 1 ? names.slice(0, 1) : names)))
        .addTo(markers);
    });
    markers.addTo(map);
    document.getElementById('einsatzmarken').addEventListener('change', function (event) {
      if (event.target.checked) markers.addTo(map);
      else markers.remove();
    });
  }

  /* ---- drawing tools ---- */

  var SHAPES = { Polygon: 'flaeche', Rectangle: 'flaeche', Line: 'linie', Circle: 'kreis', Symbol: 'symbol', Text: 'text' };
  var drawing = null; // what the next created layer is: { kind, props }

  function value(id) {
    return document.getElementById(id).value;
  }

  function drawnprops(kind) {
    var width = String(Math.min(20, Math.max(1, Math.round(number(value('linienbreite'))) || 3)));
    if (kind === 'symbol') return { icon: value('kartensymbol'), icontext: value('symboltext').trim() };
    if (kind === 'text') return { text: value('kartentext').trim() };
    if (kind === 'linie') return { stroke: value('linienfarbe'), strokewidth: width };
    return { stroke: value('linienfarbe'), strokewidth: width, fill: value('fuellfarbe') };
  }

  function stopall() {
    map.pm.disableDraw();
    if (map.pm.globalEditModeEnabled()) map.pm.disableGlobalEditMode();
    if (map.pm.globalDragModeEnabled()) map.pm.disableGlobalDragMode();
    if (map.pm.globalRemovalModeEnabled()) map.pm.disableGlobalRemovalMode();
  }

  var HINTS = {
    Polygon: 'Klicken Sie die Ecken der Fl\u00e4che an; ein Klick auf die erste Ecke schlie\u00dft sie.',
    Rectangle: 'Klicken Sie zwei gegen\u00fcberliegende Ecken an.',
    Line: 'Klicken Sie die Punkte der Linie an; ein Klick auf den letzten Punkt beendet sie.',
    Circle: 'Klicken Sie den Mittelpunkt an, dann den Rand.',
    Symbol: 'Klicken Sie, wo das Symbol stehen soll.',
    Text: 'Klicken Sie, wo der Text stehen soll.',
    Edit: 'Ziehen Sie an den Ecken und Punkten; ein Klick auf Text oder Symbol \u00e4ndert die Beschriftung.',
    Drag: 'Ziehen Sie ein Element an seinen neuen Platz.',
    Removal: 'Klicken Sie ein Element an, um es zu l\u00f6schen.',
    '': 'W\u00e4hlen Sie ein Werkzeug und zeichnen Sie in die Karte.'
  };

  function showtool(name) {
    page.querySelectorAll('[data-zeichnen], [data-modus]').forEach(function (button) {
      var own = button.dataset.zeichnen !== undefined ? button.dataset.zeichnen : button.dataset.modus;
      if (own !== '') button.setAttribute('aria-pressed', String(own === name));
    });
    hint.textContent = HINTS[name] || HINTS[''];
  }

  function startdrawing(shape) {
    stopall();
    if (!activeLayer) {
      tell('Legen Sie zuerst eine Ebene an und w\u00e4hlen Sie sie zum Zeichnen.', null);
      return;
    }
    var kind = SHAPES[shape];
    var props = drawnprops(kind);
    if (kind === 'text' && props.text === '') {
      tell('Geben Sie zuerst unter \u201eFarben, Symbol und Text\u201c den Text ein.', null);
      return;
    }
    drawing = { kind: kind, props: props };
    if (kind === 'symbol' || kind === 'text') {
      map.pm.enableDraw('Marker', { markerStyle: { icon: iconof(drawing) }, continueDrawing: false });
    } else {
      map.pm.enableDraw(shape, { pathOptions: pathstyle(props, kind !== 'linie'), continueDrawing: false });
    }
    showtool(shape);
  }

  function startmode(mode) {
    var on = mode && !map.pm['global' + mode + 'ModeEnabled']();
    stopall();
    if (on) map.pm['enableGlobal' + mode + 'Mode']();
    showtool(on ? mode : '');
  }

  function created(event) {
    var shape = event.layer;
    if (!drawing || !activeLayer) {
      shape.remove();
      return;
    }
    shape.remove();
    shape.element = { id: '', layer: activeLayer, kind: drawing.kind, props: drawing.props };
    if (shape.setIcon) {
      shape.options.title = titleof(shape.element);
      shape.setIcon(iconof(shape.element));
    }
    layers[activeLayer].group.addLayer(shape);
    watch(shape);
    store(shape);
  }

  function setuptools() {
    map.pm.setLang('de');
    map.pm.setGlobalOptions({ snappable: false });
    page.querySelectorAll('[data-zeichnen]').forEach(function (button) {
      button.addEventListener('click', function () {
        if (button.getAttribute('aria-pressed') === 'true') {
          stopall();
          showtool('');
        } else {
          startdrawing(button.dataset.zeichnen);
        }
      });
    });
    page.querySelectorAll('[data-modus]').forEach(function (button) {
      button.addEventListener('click', function () { startmode(button.dataset.modus); });
    });
    map.on('pm:create', created);
    map.on('pm:drawend', function () {
      if (!map.pm.globalEditModeEnabled() && !map.pm.globalDragModeEnabled() && !map.pm.globalRemovalModeEnabled()) showtool('');
    });
    map.on('pm:remove', function (event) {
      if (event.layer.element) discard(event.layer);
    });
    if (!activeLayer) page.querySelectorAll('[data-zeichnen]').forEach(function (button) { button.disabled = true; });
  }

  /* ---- the map ---- */

  /* The map takes the height left below it on the screen. */
  function fitheight() {
    var top = box.getBoundingClientRect().top + window.scrollY;
    var narrow = window.matchMedia('(max-width: 52rem)').matches;
    var height = window.innerHeight - (narrow ? Math.min(top, 180) : top) - 16;
    box.style.height = Math.max(280, height) + 'px';
    map.invalidateSize();
  }

  /* The first view shows what is drawn and the open incidents; the
     resources (mostly at their stations) only when there is nothing else. */
  function showeverything() {
    var bounds = L.latLngBounds([]);
    Object.keys(layers).forEach(function (id) {
      if (map.hasLayer(layers[id].group)) bounds.extend(layers[id].group.getBounds());
    });
    markers.eachLayer(function (marker) { if (marker.options.einsatz) bounds.extend(marker.getLatLng()); });
    if (!bounds.isValid()) markers.eachLayer(function (marker) { bounds.extend(marker.getLatLng()); });
    if (bounds.isValid()) map.fitBounds(bounds, { maxZoom: 16, padding: [24, 24] });
    else map.setView([51.16, 10.45], 6);
  }

  L.control.zoom({ zoomInTitle: 'Vergr\u00f6\u00dfern', zoomOutTitle: 'Verkleinern' }).addTo(map);
  L.control.scale({ imperial: false }).addTo(map);
  var attribution = L.control.attribution({ prefix: false }).addTo(map);
  if (box.dataset.kacheln) {
    L.tileLayer(box.dataset.kacheln, { maxZoom: 19 }).addTo(map);
    if (box.dataset.namensnennung) attribution.addAttribution(escaped(box.dataset.namensnennung));
  }
  fitheight();
  window.addEventListener('resize', fitheight);
  map.setView([51.16, 10.45], 6);
  setupmarkers();
  var loading = setuplayers();
  setuptools();
  loading.then(showeverything);
})();
