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

function drawBindings(fresh) {
  const body = document.querySelector('#bindings tbody');
  body.replaceChildren();
  const list = [...bindings.values()].sort((a, b) => a.mac.localeCompare(b.mac));
  for (const b of list) {
    const row = body.insertRow();
    row.dataset.mac = b.mac;
    if (b.mac === fresh) row.className = 'fresh';
    cell(row, b.mac, 'mono');
    cell(row, b.ip, 'mono');
    cell(row, b.bridge);
    cell(row, b.port);
    cell(row, b.label);
    cell(row, b.type === 'static' ? '' : b.renew + ' s');
    cell(row, b.host);
    cell(row, b.vendor);
    cell(row, b.type);
  }
  const dynamic = list.filter(b => b.type === 'dynamic').length;
  const bare = list.filter(b => b.ip === '0.0.0.0').length;
  document.getElementById('binding-count').textContent =
      `${list.length} (${dynamic} dynamic, ${list.length - dynamic} static, ${bare} without an address)`;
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

async function loadPorts() {
  const body = document.querySelector('#ports tbody');
  const list = await getJson('/api/ports');
  body.replaceChildren();
  for (const p of list) {
    const row = body.insertRow();
    row.dataset.port = p.port;
    cell(row, p.port);
    cell(row, p.bridge);
    cell(row, p.secure ? 'secure' : '', p.secure ? 'secure' : '');
    cell(row, p.trusted_servers.join(', '), 'mono');
    cell(row, p.accepted);
    cell(row, p.dropped, p.dropped ? 'dropped' : '');
  }
}

function onOff(v) { return v === null ? '?' : v ? 'on' : 'off'; }

async function loadSettings() {
  const s = await getJson('/api/settings');
  let escape = `escape time ${s.escape_time} min`;
  if (s.enforcement_now) escape += ': enforcement on now';
  else if (s.enforcement_from)
    escape += ': enforcement from ' + new Date(s.enforcement_from * 1000).toLocaleTimeString();
  document.getElementById('settings').textContent =
      `snooping ${onOff(s.enable)} · ARP check ${onOff(s.arp_check)} · ` +
      `IP check ${onOff(s.ip_check)} · ${escape} · files ${s.files}`;
  document.getElementById('verdicts').textContent = 'verdict counts: ' + s.verdicts;
}

function eventLine(e) {
  const when = new Date().toLocaleTimeString();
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
    Promise.all([loadBindings(), loadServers(), loadPorts(), loadSettings()]).catch(showError);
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
      bindings.set(e.mac, {...old, mac: e.mac, ip: e.ip, label: e.vlan, renew: e.renew,
                           host: e.host === 'NULL' ? '' : e.host,
                           vendor: e.vendor === 'NULL' ? '' : e.vendor});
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

Promise.all([loadBindings(), loadServers(), loadPorts(), loadSettings()])
    .catch(showError)
    .finally(follow);
setInterval(() => loadPorts().catch(showError), 5000);
