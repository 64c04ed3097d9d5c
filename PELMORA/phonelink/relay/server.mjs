#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The relay this machine can run for the phone link: accounts, devices, pairings, sealed records
// with a long poll, and push addresses. Node.js standard library only.
//
//   node server.mjs --data <folder> --host <address> --port <port> [--parent <pid>]
//
// Bearer tokens are this relay's own; only their SHA-256 is stored, and neither tokens,
// passwords nor bodies are ever logged.

import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';

const VERSION = '1.0';
const MAX_BODY = 8 * 1024 * 1024;
const MAX_WAIT = 60; // seconds a long poll may be held
const PAGE = 500; // records per download
const PAIRING_LIFE = 600; // seconds

function options(argv) {
  const out = { data: null, host: '127.0.0.1', port: 8790, parent: 0 };
  for (let i = 0; i < argv.length; i += 2) {
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`missing value for ${argv[i]}`);
    switch (argv[i]) {
      case '--data': out.data = value; break;
      case '--host': out.host = value; break;
      case '--port': out.port = Number.parseInt(value, 10); break;
      case '--parent': out.parent = Number.parseInt(value, 10); break;
      default: throw new Error(`unknown option ${argv[i]}`);
    }
  }
  if (!out.data) throw new Error('--data is required');
  if (!Number.isInteger(out.port) || out.port < 0 || out.port > 65535) throw new Error('bad --port');
  return out;
}

const opts = (() => {
  try { return options(process.argv.slice(2)); } catch (e) {
    console.error(`pelmora-cloud: ${e.message}`);
    process.exit(2);
  }
})();

function log(line) {
  console.log(`${new Date().toISOString()} ${line}`);
}

// ---- storage ------------------------------------------------------------------------------

const dataFile = path.join(opts.data, 'relay.json');
const inviteFile = path.join(opts.data, 'invite.txt');

fs.mkdirSync(opts.data, { recursive: true, mode: 0o700 });
fs.chmodSync(opts.data, 0o700);

function writeAtomic(file, text) {
  const temporary = `${file}.${process.pid}.tmp`;
  const fd = fs.openSync(temporary, 'w', 0o600);
  try {
    fs.writeSync(fd, text);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(temporary, file);
}

function emptyState() {
  return { rev: 0, accounts: {}, devices: {}, sessions: {}, pairings: {}, records: {}, pushes: 0 };
}

function loadState() {
  let text;
  try { text = fs.readFileSync(dataFile, 'utf8'); } catch (e) {
    if (e.code === 'ENOENT') return emptyState();
    throw e;
  }
  try {
    const state = JSON.parse(text);
    if (state === null || typeof state !== 'object' || !Number.isInteger(state.rev)) throw new Error('shape');
    for (const key of ['accounts', 'devices', 'sessions', 'pairings', 'records'])
      if (state[key] === null || typeof state[key] !== 'object') throw new Error('shape');
    if (!Number.isInteger(state.pushes)) state.pushes = 0;
    return state;
  } catch {
    // A damaged file is set aside, never overwritten.
    const aside = `${dataFile}.damaged-${Date.now()}`;
    fs.renameSync(dataFile, aside);
    log(`data file was damaged; set aside as ${path.basename(aside)}`);
    return emptyState();
  }
}

const state = loadState();
const save = () => writeAtomic(dataFile, JSON.stringify(state));

function readInvite() {
  try { return fs.readFileSync(inviteFile, 'utf8').trim(); } catch { return ''; }
}
if (readInvite() === '') writeAtomic(inviteFile, `${crypto.randomBytes(9).toString('base64url')}\n`);

// ---- helpers ------------------------------------------------------------------------------

const now = () => Math.floor(Date.now() / 1000);
const newId = () => crypto.randomUUID();
const newToken = () => crypto.randomBytes(32).toString('base64url');
const hashToken = (token) => crypto.createHash('sha256').update(token, 'utf8').digest('hex');

function hashPassword(password, salt = crypto.randomBytes(16).toString('base64')) {
  const hash = crypto.scryptSync(password, salt, 32).toString('base64');
  return { salt, hash };
}
function passwordMatches(password, stored) {
  const { hash } = hashPassword(password, stored.salt);
  const a = Buffer.from(hash);
  const b = Buffer.from(stored.hash);
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}
function sameText(a, b) {
  const x = crypto.createHash('sha256').update(a).digest();
  const y = crypto.createHash('sha256').update(b).digest();
  return crypto.timingSafeEqual(x, y);
}

class Refusal extends Error {
  constructor(status, code, message) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

const isText = (v) => typeof v === 'string';
function need(condition, message) {
  if (!condition) throw new Refusal(400, 'bad_request', message);
}
function newDevice(body) {
  const d = body.device;
  need(d !== null && typeof d === 'object' && isText(d.name) && isText(d.kind),
    'A device needs a name and a kind.');
  return { name: d.name, kind: d.kind };
}

function deviceView(device, current) {
  const view = { id: device.id, name: device.name, kind: device.kind, created: device.created };
  if (device.seen !== undefined) view.seen = device.seen;
  if (current !== undefined) view.current = current;
  return view;
}

function openSession(accountId, described) {
  const device = { id: newId(), account: accountId, ...described, created: now(), seen: now() };
  state.devices[device.id] = device;
  const token = newToken();
  state.sessions[hashToken(token)] = { account: accountId, device: device.id };
  const account = state.accounts[accountId];
  return {
    token,
    account: { id: account.id, email: account.email },
    device: deviceView(device, true),
  };
}

function authorised(req) {
  const header = req.headers.authorization;
  if (!isText(header) || !header.startsWith('Bearer '))
    throw new Refusal(401, 'signed_out', 'This request needs a signed-in session.');
  const session = state.sessions[hashToken(header.slice(7))];
  if (!session || !state.devices[session.device] || !state.accounts[session.account])
    throw new Refusal(401, 'signed_out', 'The session is not valid on this server.');
  return session;
}

function touch(session) {
  state.devices[session.device].seen = now();
}

// Long polls waiting per account; a write wakes them.
const waiting = new Map();
function wake(accountId) {
  const list = waiting.get(accountId);
  if (!list) return;
  waiting.delete(accountId);
  for (const wakeOne of list) wakeOne();
}

function changes(accountId, since) {
  const bucket = state.records[accountId] ?? {};
  const newer = Object.values(bucket).filter((r) => r.rev > since).sort((a, b) => a.rev - b.rev);
  const page = newer.slice(0, PAGE);
  const more = newer.length > PAGE;
  const rev = more ? page[page.length - 1].rev : state.rev;
  return { rev, more, records: page, now: Date.now() / 1000 };
}

// ---- routes -------------------------------------------------------------------------------

async function route(req, res, url, body) {
  const p = url.pathname;
  const m = req.method;
  if (m === 'GET' && p === '/v1/health')
    return [200, { ok: true, service: 'pelmora-cloud', version: VERSION, registration: 'invite' }];

  if (m === 'POST' && p === '/v1/accounts') {
    need(isText(body.email) && body.email.includes('@'), 'An e-mail address is required.');
    need(isText(body.password) && body.password.length >= 8, 'The password needs at least 8 characters.');
    need(body.invite === undefined || body.invite === null || isText(body.invite), 'Bad invitation.');
    const described = newDevice(body);
    const invite = readInvite();
    if (invite === '' || !isText(body.invite) || !sameText(body.invite.trim(), invite))
      throw new Refusal(403, 'bad_invite', 'This server needs its invitation code to make an account.');
    const email = body.email.trim().toLowerCase();
    if (Object.values(state.accounts).some((a) => a.email === email))
      throw new Refusal(409, 'email_taken', 'An account with this e-mail address exists already.');
    const account = { id: newId(), email, password: hashPassword(body.password), created: now() };
    state.accounts[account.id] = account;
    const session = openSession(account.id, described);
    save();
    return [201, session];
  }

  if (m === 'POST' && p === '/v1/sessions') {
    need(isText(body.email) && isText(body.password), 'E-mail address and password are required.');
    const described = newDevice(body);
    const email = body.email.trim().toLowerCase();
    const account = Object.values(state.accounts).find((a) => a.email === email);
    if (!account || !passwordMatches(body.password, account.password))
      throw new Refusal(401, 'bad_credentials', 'The e-mail address or the password is wrong.');
    const session = openSession(account.id, described);
    save();
    return [200, session];
  }

  if (p === '/v1/links' || p === '/v1/links/poll')
    throw new Refusal(404, 'not_supported',
      'Signing in on the web belongs to Ostrel Cloud; on this server sign in with e-mail and password.');

  if (m === 'POST' && p === '/v1/pairings/claim') {
    need(isText(body.code), 'A pairing code is required.');
    const described = newDevice(body);
    const key = hashToken(body.code);
    const pairing = state.pairings[key];
    if (!pairing) throw new Refusal(404, 'no_pairing', 'This pairing code is not known.');
    delete state.pairings[key];
    if (pairing.expires < now() || !state.accounts[pairing.account]) {
      save();
      throw new Refusal(410, 'pairing_expired', 'This pairing code has expired.');
    }
    const session = openSession(pairing.account, described);
    save();
    return [200, session];
  }

  // Everything below needs a session.
  const session = authorised(req);
  touch(session);

  if (m === 'DELETE' && p === '/v1/sessions/current') {
    delete state.sessions[hashToken(req.headers.authorization.slice(7))];
    save();
    return [204, null];
  }

  if (m === 'GET' && p === '/v1/account') {
    const account = state.accounts[session.account];
    const devices = Object.values(state.devices)
      .filter((d) => d.account === account.id)
      .sort((a, b) => a.created - b.created || (a.id < b.id ? -1 : 1))
      .map((d) => deviceView(d, d.id === session.device));
    return [200, {
      account: { id: account.id, email: account.email },
      device: deviceView(state.devices[session.device], true),
      devices,
      rev: state.rev,
    }];
  }

  if (m === 'DELETE' && p.startsWith('/v1/devices/')) {
    let id;
    try { id = decodeURIComponent(p.slice('/v1/devices/'.length)); } catch {
      throw new Refusal(400, 'bad_request', 'Bad device id.');
    }
    const device = state.devices[id];
    if (!device || device.account !== session.account)
      throw new Refusal(404, 'no_device', 'No such device on this account.');
    delete state.devices[id];
    for (const [key, s] of Object.entries(state.sessions)) if (s.device === id) delete state.sessions[key];
    save();
    return [204, null];
  }

  if (m === 'POST' && p === '/v1/pairings') {
    for (const [key, pairing] of Object.entries(state.pairings)) if (pairing.expires < now()) delete state.pairings[key];
    const code = crypto.randomBytes(12).toString('base64url');
    const expires = now() + PAIRING_LIFE;
    state.pairings[hashToken(code)] = { account: session.account, expires };
    save();
    return [201, { code, expires }];
  }

  if (m === 'PUT' && p === '/v1/records') {
    need(Array.isArray(body.records), 'A list of records is required.');
    for (const item of body.records)
      need(item !== null && typeof item === 'object' && isText(item.kind) && isText(item.id) &&
        (item.sealed === null || item.sealed === undefined || isText(item.sealed)),
        'Each record needs a kind, an id and a sealed text or null.');
    const bucket = (state.records[session.account] ??= {});
    for (const item of body.records) {
      state.rev += 1;
      const record = { kind: item.kind, id: item.id, rev: state.rev, device: session.device, updated: now() };
      if (isText(item.sealed)) record.sealed = item.sealed;
      bucket[`${item.kind}\u0000${item.id}`] = record;
    }
    save();
    if (body.records.length > 0) wake(session.account);
    return [200, { rev: state.rev }];
  }

  if (m === 'GET' && p === '/v1/records') {
    const since = Number.parseInt(url.searchParams.get('since') ?? '0', 10);
    const wait = Number.parseInt(url.searchParams.get('wait') ?? '0', 10);
    need(Number.isInteger(since) && since >= 0 && Number.isInteger(wait) && wait >= 0,
      'since and wait must be whole numbers.');
    const first = changes(session.account, since);
    if (first.records.length > 0 || wait === 0) return [200, first];
    await new Promise((resolve) => {
      const list = waiting.get(session.account) ?? [];
      let timer;
      const done = () => { clearTimeout(timer); resolve(); };
      timer = setTimeout(() => {
        const current = waiting.get(session.account);
        if (current) current.splice(current.indexOf(done) >>> 0, 1);
        resolve();
      }, Math.min(wait, MAX_WAIT) * 1000);
      list.push(done);
      waiting.set(session.account, list);
      // The response closes early only when the client goes away.
      res.on('close', done);
    });
    return [200, changes(session.account, since)];
  }

  if (m === 'PUT' && p === '/v1/push/address') {
    need(isText(body.token) && isText(body.service) && Array.isArray(body.kinds) && body.kinds.every(isText),
      'A push address needs a token, a service and a list of kinds.');
    state.devices[session.device].push = { address: body.token, service: body.service, kinds: body.kinds };
    save();
    // Addresses are kept, but this server delivers no notices.
    return [200, { push: false }];
  }

  if (m === 'DELETE' && p === '/v1/push/address') {
    delete state.devices[session.device].push;
    save();
    return [204, null];
  }

  if (m === 'POST' && p === '/v1/push') {
    need(isText(body.kind) && isText(body.sealed) && isText(body.title) && isText(body.body),
      'A push needs a kind, a sealed text, a title and a body.');
    state.pushes += 1;
    save();
    return [200, { sent: 0 }];
  }

  throw new Refusal(404, 'not_found', 'No such endpoint.');
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const declared = Number.parseInt(req.headers['content-length'] ?? '0', 10);
    if (declared > MAX_BODY) return reject(new Refusal(413, 'too_large', 'The request body is too large.'));
    const parts = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Refusal(413, 'too_large', 'The request body is too large.'));
        req.destroy();
        return;
      }
      parts.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(parts)));
    req.on('error', reject);
  });
}

function send(res, status, json) {
  if (json === null) {
    res.writeHead(status);
    res.end();
    return;
  }
  const text = JSON.stringify(json);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

const server = http.createServer(async (req, res) => {
  let status = 500;
  try {
    const url = new URL(req.url, 'http://relay.invalid');
    const raw = await readBody(req);
    let body = {};
    if (raw.length > 0) {
      try { body = JSON.parse(raw.toString('utf8')); } catch {
        throw new Refusal(400, 'bad_json', 'The request body is not JSON.');
      }
      if (body === null || typeof body !== 'object' || Array.isArray(body))
        throw new Refusal(400, 'bad_json', 'The request body must be a JSON object.');
    }
    const [code, json] = await route(req, res, url, body);
    status = code;
    send(res, status, json);
  } catch (e) {
    if (e instanceof Refusal) {
      status = e.status;
      send(res, status, { error: { code: e.code, message: e.message } });
    } else {
      log(`error: ${e && e.message}`);
      send(res, status, { error: { code: 'server_error', message: 'The server failed.' } });
    }
  }
  // Only method, path and status: never headers, query values or bodies.
  log(`${req.method} ${(req.url ?? '').split('?')[0]} ${status}`);
});

server.requestTimeout = (MAX_WAIT + 30) * 1000;
server.headersTimeout = 30 * 1000;
server.on('error', (e) => {
  console.error(`pelmora-cloud: ${e.message}`);
  process.exit(1);
});
server.listen(opts.port, opts.host, () => {
  const address = server.address();
  log(`pelmora-cloud ${VERSION} listening on ${address.address}:${address.port}`);
});

// Ends with the program that started it.
if (opts.parent > 0) {
  setInterval(() => {
    try { process.kill(opts.parent, 0); } catch (e) {
      if (e.code === 'ESRCH') {
        log('parent is gone; stopping');
        process.exit(0);
      }
    }
  }, 1000).unref();
}

for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
