// The status page: the tables from the JSON endpoints, the bindings kept
// current from the event stream (/events) without reloading.
'use strict';

const bindings = new Map(); // mac -> binding object of /api/bindings

function cell(row, text, cls) {
  const td = row.insertCell();
  td.textContent = text === undefined || text === null ? '' : String(text);
  if (cls) td.className = cls;
  return td;
}

async function getJson(path) {
  const r = await fetch(path, {cache: 'no-store'});
  if (!r.ok) throw new Error(path + ': ' + r.status);
  return r.json();
}

// The module stores at most this many dynamic bindings.
const DYNAMIC_LIMIT = 128;

// "2 h 05 min", "4 min", "40 s": a lease's remaining time.
function duration(seconds) {
  if (seconds < 60) return `${seconds} s`;
  const h = Math.floor(seconds / 3600), m = Math.floor(seconds % 3600 / 60);
  return h ? `${h} h ${String(m).padStart(2, '0')} min` : `${m} min`;
}

// "14:05" of a time in seconds since the epoch, in the page's time zone.
function clock(seconds) {
  return new Date(seconds * 1000).toLocaleTimeString([], {hour: '2-digit', minute: '2-digit', hour12: false});
}

function addressValue(ip) {
  return (ip || '').split('.').reduce((v, part) => v * 256 + Number(part), 0);
}

// By bridge (bindings without one last), then address, then MAC.
function byBridgeAndAddress(a, b) {
  if (!a.bridge !== !b.bridge) return a.bridge ? -1 : 1;
  return (a.bridge || '').localeCompare(b.bridge || '') ||
      addressValue(a.ip) - addressValue(b.ip) || a.mac.localeCompare(b.mac);
}

function fullText(dynamic) {
  return dynamic >= DYNAMIC_LIMIT ?
      `${dynamic} of ${DYNAMIC_LIMIT}: new clients are not bound` : '';
}

function drawBindings(fresh) {
  const body = document.querySelector('#bindings tbody');
  body.replaceChildren();
  const list = [...bindings.values()].sort(byBridgeAndAddress);
  for (const b of list) {
    const row = body.insertRow();
    row.dataset.mac = b.mac;
    if (b.mac === fresh) row.className = 'fresh';
    cell(row, b.mac, 'mono');
    cell(row, b.ip, 'mono');
    cell(row, b.bridge);
    cell(row, b.port);
    cell(row, b.label);
    cell(row, b.type === 'static' ? '' : duration(b.renew));
    cell(row, b.host);
    cell(row, b.vendor);
    cell(row, b.uid, 'mono');
    cell(row, b.type);
  }
  const dynamic = list.filter(b => b.type === 'dynamic').length;
  const bare = list.filter(b => b.ip === '0.0.0.0').length;
  document.getElementById('binding-count').textContent =
      `${list.length} (${dynamic} dynamic, ${list.length - dynamic} static, ${bare} without an address)`;
  for (const id of ['full', 'binding-full']) {
    const el = document.getElementById(id);
    el.textContent = fullText(dynamic);
    el.hidden = !el.textContent;
  }
}

async function loadBindings() {
  const list = await getJson('/api/bindings');
  bindings.clear();
  for (const b of list) bindings.set(b.mac, b);
  drawBindings();
}

async function loadServers() {
  const body = document.querySelector('#servers tbody');
  const list = await getJson('/api/servers');
  body.replaceChildren();
  for (const s of list) {
    const row = body.insertRow();
    row.dataset.mac = s.mac;
    cell(row, s.mac, 'mono');
    cell(row, s.ip, 'mono');
    cell(row, s.mask, 'mono');
    cell(row, s.label);
    cell(row, {trusted: 'trusted', untrusted: 'not trusted',
               unset: 'no trusted server set'}[s.trust], s.trust);
  }
}

// What a secure port's checks do now: on, off (snooping or both checks
// off), or not yet (the escape time runs).
function secureText(s) {
  if (!s.enable) return ['secure, snooping off: nothing checked', 'unchecked'];
  if (!s.arp_check && !s.ip_check) return ['secure, checks off: nothing checked', 'unchecked'];
  const which = s.arp_check && s.ip_check ? '' : s.arp_check ? ' (ARP only)' : ' (IP only)';
  if (!s.enforcement_now)
    return [`secure${which}, not enforced until ` +
                (s.enforcement_from ? clock(s.enforcement_from) : 'the escape time ends'),
            'unchecked'];
  return ['secure' + which, 'secure'];
}

async function loadPorts() {
  const body = document.querySelector('#ports tbody');
  const [list, settings] = await Promise.all([getJson('/api/ports'), getJson('/api/settings')]);
  body.replaceChildren();
  list.sort((a, b) => (a.bridge || '~').localeCompare(b.bridge || '~') ||
                      a.port.localeCompare(b.port));
  for (const p of list) {
    const row = body.insertRow();
    row.dataset.port = p.port;
    cell(row, p.port);
    cell(row, p.bridge || 'not on a bridge');
    const [secure, cls] = p.secure ? secureText(settings) : ['', ''];
    cell(row, secure, cls);
    cell(row, p.trusted_servers.join(', '), 'mono');
    const dropped = dropsText(p.drops);
    cell(row, dropped, dropped && dropped !== 'none' ? 'dropped' : '');
  }
}

// "arp-sender 9, rogue-server 1" of a port's drops by reason; '' without
// the module's counters.
function dropsText(drops) {
  if (!drops) return '';
  const parts = Object.entries(drops).filter(([, n]) => n > 0).map(([r, n]) => `${r} ${n}`);
  return parts.length ? parts.join(', ') : 'none';
}

// The module keeps at most this many offenders; the page lists the last.
const LAST_OFFENDERS = 10;

function offenderRow(body, o, withReason) {
  const row = body.insertRow();
  row.dataset.mac = o.mac;
  row.dataset.reason = o.reason;
  cell(row, o.mac, 'mono');
  cell(row, o.ip, 'mono');
  cell(row, o.port);
  cell(row, o.bridge || 'not on a bridge');
  if (withReason) cell(row, o.reason);
  cell(row, o.drops, 'dropped');
  cell(row, duration(o.last_seen) + ' ago');
}

async function loadDrops() {
  const d = await getJson('/api/drops');
  const offenders = document.querySelector('#offenders tbody');
  const rogue = document.querySelector('#rogue-servers tbody');
  offenders.replaceChildren();
  rogue.replaceChildren();
  const note = document.getElementById('drop-reports');
  if (!d) return; // the settings' drops say why
  for (const o of d.offenders.slice(0, LAST_OFFENDERS)) offenderRow(offenders, o, true);
  if (!d.offenders.length) cell(offenders.insertRow(), 'none: nothing was dropped', 'note').colSpan = 7;
  for (const o of d.rogue_servers) offenderRow(rogue, o, false);
  document.getElementById('rogue-count').textContent = d.rogue_servers.length ?
      String(d.rogue_servers.length) : 'none';
  note.textContent = `drop reports sent ${d.reports_sent}, held back ${d.reports_held_back}, ` +
      `lost ${d.reports_lost}; events lost ${d.events_lost}`;
}

function onOff(v) { return v === null ? '?' : v ? 'on' : 'off'; }

async function loadSettings() {
  const s = await getJson('/api/settings');
  let escape = `escape time ${s.escape_time} min`;
  if (s.enforcement_now) escape += ': enforcement on now';
  else if (s.enforcement_from)
    escape += ': enforcement from ' + clock(s.enforcement_from);
  document.getElementById('settings').textContent =
      `snooping ${onOff(s.enable)} · ARP check ${onOff(s.arp_check)} · ` +
      `IP check ${onOff(s.ip_check)} · ${escape} · files ${s.files}`;
  if (s.drops !== "the module's counters")
    document.getElementById('drop-reports').textContent = s.drops;
}

// An event with the time the server received it (its "time").
function eventLine(e) {
  const when = e.time ? clock(e.time) : '--:--';
  if (e.kind === 'client')
    return `${when} ${e.event} ${e.mac} ${e.ip}` + (e.host ? ` host ${e.host}` : '') +
        (e.vlan ? ` label ${e.vlan}` : '');
  if (e.kind === 'server')
    return `${when} ${e.event} ${e.mac} ${e.ip}` + (e.vlan ? ` label ${e.vlan}` : '');
  return `${when} ${e.kind}`;
}

function showEvent(e) {
  const list = document.getElementById('events');
  const item = document.createElement('li');
  item.textContent = eventLine(e);
  list.prepend(item);
  while (list.children.length > 50) list.lastChild.remove();
}

let refreshTimer = null;
function refreshSoon() {
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(() => {
    Promise.all([loadBindings(), loadServers(), loadPorts(), loadDrops(), loadSettings()])
        .catch(showError);
  }, 500);
}

// A client event changes the table at once; the refresh that follows adds
// what only the files know (bridge, port, static bindings).
function applyEvent(e) {
  if (e.kind === 'client') {
    if (e.event === 'client-deleted') {
      bindings.delete(e.mac);
      drawBindings();
    } else {
      const old = bindings.get(e.mac) || {bridge: '', port: '', type: 'dynamic'};
      const sent = t => (t === 'NULL' ? null : t);
      bindings.set(e.mac, {...old, mac: e.mac, ip: e.ip, label: e.vlan, renew: e.renew,
                           host: sent(e.host), vendor: sent(e.vendor), uid: sent(e.uid)});
      drawBindings(e.mac);
    }
  }
  if (e.kind === 'client' || e.kind === 'server') refreshSoon();
}

function showError(err) {
  document.getElementById('settings').textContent = String(err);
}

function follow() {
  const stream = document.getElementById('stream');
  const source = new EventSource('/events');
  source.addEventListener('history', m => showEvent(JSON.parse(m.data)));
  source.onmessage = m => {
    const e = JSON.parse(m.data);
    showEvent(e);
    applyEvent(e);
  };
  source.onopen = () => {
    stream.textContent = 'live: following the module\'s events';
    stream.className = 'stream live';
    refreshSoon();
  };
  source.onerror = () => {
    stream.textContent = 'the event stream is down; reconnecting';
    stream.className = 'stream down';
  };
}

Promise.all([loadBindings(), loadServers(), loadPorts(), loadDrops(), loadSettings()])
    .catch(showError)
    .finally(follow);
setInterval(() => Promise.all([loadPorts(), loadDrops()]).catch(showError), 5000);
