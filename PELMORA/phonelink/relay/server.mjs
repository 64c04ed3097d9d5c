#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The relay this machine can run for the phone link: accounts, devices, pairings, sealed records
// with a long poll, and push addresses. Node.js standard library only.
//
//   node server.mjs --data <folder> --host <address> --port <port> [--parent <pid>]
//                   [--device-quota <bytes>] [--total-quota <bytes>] [--pairing-life <seconds>]
//
// Bearer tokens are this relay's own; only their SHA-256 is stored, and neither tokens,
// passwords nor bodies are ever logged.
//
// Requests from this computer (127.0.0.1, ::1) may do everything. Requests from the local network
// are served only while the program that owns the relay says phone sync is on, and then only
// what a paired phone needs: claiming a pairing, its records, its push address and signing out.
//
// A phone that claimed a code is a claimant until a device the person already allowed seals it a
// keyring: meanwhile it may write its hello, poll for that answer and sign out, nothing more, and
// what it wrote leaves with it when it is turned down or its time runs out.
//
// Accounts, devices, sessions and pairings live in "relay.json"; records are appended to
// "records.log", one JSON line per write, which is compacted once most of it is outdated.
// "owner.key" holds the secret by which the owning program tells its own relay from another.

import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';

const VERSION = '1.0';
const MAX_BODY = 8 * 1024 * 1024;
// A refused body is still read to its end, up to this much, so the client gets its answer.
const MAX_DRAIN = 64 * 1024 * 1024;
const MAX_WAIT = 60; // seconds a long poll may be held
const PAGE = 500; // records per download
const PAIRING_LIFE = 600; // seconds
// The longest a code, and a phone that claimed one, may wait for the person.
const LONGEST_PAIRING_LIFE = 900;
const HELLO_LENGTH = 2047; // the longest hello text a peer reads
const RECORD_OVERHEAD = 64; // bytes a record costs beyond its kind, id and sealed text
const COMPACT_SLACK = 8 * 1024 * 1024;

function options(argv) {
  const out = {
    data: null, host: '127.0.0.1', port: 8790, parent: 0,
    deviceQuota: 32 * 1024 * 1024, totalQuota: 256 * 1024 * 1024, pairingLife: PAIRING_LIFE,
  };
  const count = (value, name) => {
    if (!/^[0-9]{1,15}$/.test(value)) throw new Error(`bad ${name}`);
    return Number(value);
  };
  for (let i = 0; i < argv.length; i += 2) {
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`missing value for ${argv[i]}`);
    switch (argv[i]) {
      case '--data': out.data = value; break;
      case '--host': out.host = value; break;
      case '--port': out.port = Number.parseInt(value, 10); break;
      case '--parent': out.parent = Number.parseInt(value, 10); break;
      case '--device-quota': out.deviceQuota = count(value, '--device-quota'); break;
      case '--total-quota': out.totalQuota = count(value, '--total-quota'); break;
      case '--pairing-life': out.pairingLife = count(value, '--pairing-life'); break;
      default: throw new Error(`unknown option ${argv[i]}`);
    }
  }
  if (!out.data) throw new Error('--data is required');
  if (!Number.isInteger(out.port) || out.port < 0 || out.port > 65535) throw new Error('bad --port');
  if (out.pairingLife < 1 || out.pairingLife > LONGEST_PAIRING_LIFE) throw new Error('bad --pairing-life');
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
const recordsFile = path.join(opts.data, 'records.log');
const inviteFile = path.join(opts.data, 'invite.txt');
const ownerFile = path.join(opts.data, 'owner.key');

fs.mkdirSync(opts.data, { recursive: true, mode: 0o700 });
fs.chmodSync(opts.data, 0o700);

// The rename is flushed with its folder, so that after a power cut the name holds the new file.
function syncFolder() {
  let fd = -1;
  try {
    fd = fs.openSync(opts.data, 'r');
    fs.fsyncSync(fd);
  } catch { /* the rename is done either way; some file systems cannot flush a folder */ }
  if (fd >= 0) fs.closeSync(fd);
}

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
  syncFolder();
}

// A relay killed while writing leaves its temporary, named by its process; each later start
// writes under its own name, so nothing else would ever remove it. One younger than a minute may
// still be a live relay's.
function sweepTemporaries() {
  const own = new Set([dataFile, recordsFile, inviteFile, ownerFile].map((f) => path.basename(f)));
  const oldest = Date.now() - 60 * 1000;
  for (const name of fs.readdirSync(opts.data)) {
    const match = /^(.+)\.[0-9]+\.tmp$/.exec(name);
    if (!match || !own.has(match[1])) continue;
    const file = path.join(opts.data, name);
    try {
      const info = fs.lstatSync(file);
      if (info.isFile() && info.mtimeMs < oldest) fs.unlinkSync(file);
    } catch { /* gone already, or not ours to remove */ }
  }
}
sweepTemporaries();

// A damaged file's copy stays a while for whoever looks into it, never for ever: it holds what the
// relay held then. Per file the newest three stay, and none set aside longer ago than 30 days.
function sweepSetAside() {
  const own = new Set([dataFile, recordsFile].map((f) => path.basename(f)));
  const oldest = Date.now() - 30 * 24 * 60 * 60 * 1000;
  const copies = new Map();
  for (const name of fs.readdirSync(opts.data)) {
    const match = /^(.+)\.damaged-([0-9]+)$/.exec(name);
    if (!match || !own.has(match[1])) continue;
    if (!copies.has(match[1])) copies.set(match[1], []);
    copies.get(match[1]).push({ name, when: Number(match[2]) });
  }
  for (const list of copies.values()) {
    list.sort((a, b) => b.when - a.when);
    list.forEach((copy, i) => {
      if (i < 3 && copy.when >= oldest) return;
      const file = path.join(opts.data, copy.name);
      try {
        if (fs.lstatSync(file).isFile()) fs.unlinkSync(file);
      } catch { /* gone already */ }
    });
  }
}
sweepSetAside();

function setAside(file, why) {
  const aside = `${file}.damaged-${Date.now()}`;
  fs.renameSync(file, aside);
  log(`${path.basename(file)} ${why}; set aside as ${path.basename(aside)}`);
}

function emptyState() {
  return { rev: 0, accounts: {}, devices: {}, sessions: {}, pairings: {}, pushes: 0 };
}

// The state without its records, and the records of the earlier form that kept them inside it
// (by account, under "kind NUL id"), when the file is of that form.
function loadState() {
  let text;
  try { text = fs.readFileSync(dataFile, 'utf8'); } catch (e) {
    if (e.code === 'ENOENT') return { state: emptyState(), earlier: null };
    throw e;
  }
  try {
    const state = JSON.parse(text);
    if (state === null || typeof state !== 'object' || !Number.isInteger(state.rev)) throw new Error('shape');
    for (const key of ['accounts', 'devices', 'sessions', 'pairings'])
      if (state[key] === null || typeof state[key] !== 'object') throw new Error('shape');
    if (state.records !== undefined && (state.records === null || typeof state.records !== 'object'))
      throw new Error('shape');
    if (!Number.isInteger(state.pushes)) state.pushes = 0;
    const earlier = state.records ?? null;
    delete state.records;
    return { state, earlier };
  } catch {
    // A damaged file is set aside, never overwritten.
    setAside(dataFile, 'was damaged');
    return { state: emptyState(), earlier: null };
  }
}

const loaded = loadState();
const state = loaded.state;
const save = () => writeAtomic(dataFile, JSON.stringify(state));

function readInvite() {
  try { return fs.readFileSync(inviteFile, 'utf8').trim(); } catch { return ''; }
}
if (readInvite() === '') writeAtomic(inviteFile, `${crypto.randomBytes(9).toString('base64url')}\n`);

function readOwner() {
  try { return fs.readFileSync(ownerFile, 'utf8').trim(); } catch { return ''; }
}
if (readOwner().length < 32) writeAtomic(ownerFile, `${crypto.randomBytes(32).toString('base64url')}\n`);
const ownerKey = Buffer.from(readOwner(), 'utf8');
const ownerCode = (label) => crypto.createHmac('sha256', ownerKey).update(label, 'utf8').digest('base64url');

// ---- records ------------------------------------------------------------------------------

// account -> kind -> id -> record; keyed by the pair itself, so no kind and id can collide.
const records = new Map();
const usage = new Map(); // device -> bytes of the records it wrote last
let usedBytes = 0;
let liveBytes = 0; // bytes of the log lines of the records kept
let logBytes = 0;
let logFd = -1;

const sizeOf = (r) => Buffer.byteLength(r.kind) + Buffer.byteLength(r.id) +
  (r.sealed === undefined ? 0 : Buffer.byteLength(r.sealed)) + RECORD_OVERHEAD;

function lineOf(account, r) {
  const line = { account, kind: r.kind, id: r.id, rev: r.rev, device: r.device, updated: r.updated };
  if (r.sealed !== undefined) line.sealed = r.sealed;
  return `${JSON.stringify(line)}\n`;
}

function bucketOf(account, kind, create) {
  let kinds = records.get(account);
  if (!kinds) {
    if (!create) return undefined;
    records.set(account, (kinds = new Map()));
  }
  let ids = kinds.get(kind);
  if (!ids && create) kinds.set(kind, (ids = new Map()));
  return ids;
}

function charge(device, bytes) {
  const now = (usage.get(device) ?? 0) + bytes;
  if (now === 0) usage.delete(device); else usage.set(device, now);
  usedBytes += bytes;
}

// Puts a record in memory in place of the one of the same kind and id.
function keep(account, record, lineBytes) {
  const ids = bucketOf(account, record.kind, true);
  const before = ids.get(record.id);
  if (before) {
    charge(before.device, -before.size);
    liveBytes -= before.lineBytes;
  }
  record.size = sizeOf(record);
  record.lineBytes = lineBytes;
  ids.set(record.id, record);
  charge(record.device, record.size);
  liveBytes += lineBytes;
  if (record.rev > state.rev) state.rev = record.rev;
}

function validRecord(line) {
  return line !== null && typeof line === 'object' && typeof line.account === 'string' &&
    typeof line.kind === 'string' && typeof line.id === 'string' && Number.isInteger(line.rev) &&
    (line.device === undefined || typeof line.device === 'string') &&
    (line.sealed === undefined || typeof line.sealed === 'string');
}

function stored(line) {
  const record = { kind: line.kind, id: line.id, rev: line.rev, device: line.device ?? '', updated: line.updated ?? 0 };
  if (line.sealed !== undefined) record.sealed = line.sealed;
  return record;
}

// Writes the kept records as a new log, in pieces, and puts it in place in one rename.
function rewriteLog() {
  const temporary = `${recordsFile}.${process.pid}.tmp`;
  const fd = fs.openSync(temporary, 'w', 0o600);
  let written = 0;
  try {
    let pending = [];
    let pendingBytes = 0;
    const flush = () => {
      const bytes = Buffer.from(pending.join(''), 'utf8');
      for (let done = 0; done < bytes.length;) done += fs.writeSync(fd, bytes, done);
      written += bytes.length;
      pending = [];
      pendingBytes = 0;
    };
    for (const [account, kinds] of records)
      for (const ids of kinds.values())
        for (const r of ids.values()) {
          const line = lineOf(account, r);
          r.lineBytes = Buffer.byteLength(line);
          pending.push(line);
          pendingBytes += r.lineBytes;
          if (pendingBytes >= 1024 * 1024) flush();
        }
    flush();
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  if (logFd >= 0) fs.closeSync(logFd);
  fs.renameSync(temporary, recordsFile);
  syncFolder();
  logFd = fs.openSync(recordsFile, 'a', 0o600);
  logBytes = written;
  liveBytes = written;
}

// Reads the log line by line, in pieces, whatever its size. Gives whether a line other than the
// last was unreadable, and whether the last was cut short.
function readLog() {
  let fd;
  try { fd = fs.openSync(recordsFile, 'r'); } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw e;
  }
  let damaged = false;
  let cut = false;
  try {
    const chunk = Buffer.alloc(1024 * 1024);
    let rest = Buffer.alloc(0);
    const take = (bytes) => {
      if (bytes.length === 0) return;
      let parsed = null;
      try { parsed = JSON.parse(bytes.toString('utf8')); } catch { /* below */ }
      if (!validRecord(parsed)) {
        damaged = true;
        return;
      }
      keep(parsed.account, stored(parsed), bytes.length + 1);
    };
    for (let got; (got = fs.readSync(fd, chunk, 0, chunk.length, null)) > 0;) {
      logBytes += got;
      let data = Buffer.concat([rest, chunk.subarray(0, got)]);
      for (let end; (end = data.indexOf(0x0a)) >= 0;) {
        take(data.subarray(0, end));
        data = data.subarray(end + 1);
      }
      rest = Buffer.from(data);
    }
    // After the final line end: nothing, or a write cut short, which is dropped.
    cut = rest.length > 0;
  } finally {
    fs.closeSync(fd);
  }
  return { damaged, cut };
}

function loadRecords() {
  if (loaded.earlier !== null) {
    // The earlier form, which the last writer used: its records move to the log, then the state
    // is written without them.
    for (const [account, bucket] of Object.entries(loaded.earlier)) {
      if (bucket === null || typeof bucket !== 'object') continue;
      for (const r of Object.values(bucket))
        if (validRecord({ ...r, account })) keep(account, stored(r), 0);
    }
    rewriteLog();
    save();
    log('records moved from relay.json to records.log');
    return;
  }
  const read = readLog();
  if (read?.damaged) {
    // The damaged log stays aside as it was; what could be read is written anew.
    fs.copyFileSync(recordsFile, `${recordsFile}.damaged-${Date.now()}`);
    log('records.log was damaged; a copy was set aside');
  }
  if (read === null || read.damaged || read.cut) {
    rewriteLog();
    return;
  }
  logFd = fs.openSync(recordsFile, 'a', 0o600);
}

loadRecords();

// Appends the records to the log, then keeps them; nothing is kept when the write fails.
function appendRecords(account, list) {
  const lines = list.map((r) => lineOf(account, r));
  const text = lines.join('');
  const bytes = Buffer.from(text, 'utf8');
  try {
    for (let done = 0; done < bytes.length;) done += fs.writeSync(logFd, bytes, done);
    fs.fsyncSync(logFd);
  } catch (e) {
    try { fs.ftruncateSync(logFd, logBytes); } catch { /* the next load drops a cut line */ }
    throw e;
  }
  logBytes += bytes.length;
  list.forEach((r, i) => keep(account, r, Buffer.byteLength(lines[i])));
  if (logBytes > 2 * liveBytes + COMPACT_SLACK) rewriteLog();
}

// ---- helpers ------------------------------------------------------------------------------

const now = () => Math.floor(Date.now() / 1000);
const newId = () => crypto.randomUUID();
const newToken = () => crypto.randomBytes(32).toString('base64url');
const hashToken = (token) => crypto.createHash('sha256').update(token, 'utf8').digest('hex');

// scrypt runs on the thread pool, so a sign-in never holds up other requests.
function scrypt(password, salt) {
  return new Promise((resolve, reject) => {
    crypto.scrypt(password, salt, 32, (error, key) => (error ? reject(error) : resolve(key.toString('base64'))));
  });
}
async function hashPassword(password) {
  const salt = crypto.randomBytes(16).toString('base64');
  return { salt, hash: await scrypt(password, salt) };
}
// Unknown accounts are checked against this, so they cost the same work as known ones.
const noAccount = { salt: crypto.randomBytes(16).toString('base64'), hash: crypto.randomBytes(32).toString('base64') };
async function passwordMatches(password, stored) {
  const hash = await scrypt(password, stored.salt);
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
  constructor(status, code, message, headers = {}) {
    super(message);
    this.status = status;
    this.code = code;
    this.headers = headers;
  }
}

const isText = (v) => typeof v === 'string';
// One "@" between a name and a domain, neither with spaces.
const EMAIL = /^[^\s@]+@[^\s@.][^\s@]*$/;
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
  if (device.claimedUntil !== undefined) view.claimed = true;
  if (current !== undefined) view.current = current;
  return view;
}

function openSession(accountId, described, claimedUntil) {
  const device = { id: newId(), account: accountId, ...described, created: now(), seen: now() };
  // A phone that claimed a code is on the account only until the person allows it.
  if (claimedUntil !== undefined) device.claimedUntil = claimedUntil;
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

// A claimant, one the person has not allowed yet, takes nothing with it but its hello: what it
// wrote is removed with it, so that peers that took it see it go.
function dropDevice(id) {
  const device = state.devices[id];
  if (device && device.claimedUntil !== undefined) {
    const gone = [];
    for (const ids of records.get(device.account)?.values() ?? [])
      for (const r of ids.values())
        if (r.device === id && r.sealed !== undefined)
          gone.push({ kind: r.kind, id: r.id, rev: state.rev + gone.length + 1, device: id, updated: now() });
    if (gone.length > 0) {
      try {
        appendRecords(device.account, gone);
        wake(device.account);
      } catch (e) {
        log(`error: ${e && e.message}`);
      }
    }
  }
  delete state.devices[id];
  for (const [key, s] of Object.entries(state.sessions)) if (s.device === id) delete state.sessions[key];
}

// Claims the person did not allow within the pairing's time go, with their sessions.
function dropLapsedClaims() {
  const moment = now();
  let dropped = false;
  for (const device of Object.values(state.devices))
    if (device.claimedUntil !== undefined && device.claimedUntil <= moment) {
      dropDevice(device.id);
      dropped = true;
    }
  if (dropped) save();
}

function authorised(req) {
  dropLapsedClaims();
  const header = req.headers.authorization;
  if (!isText(header) || !header.startsWith('Bearer '))
    throw new Refusal(401, 'signed_out', 'This request needs a signed-in session.');
  const session = state.sessions[hashToken(header.slice(7))];
  if (!session || !state.devices[session.device] || !state.accounts[session.account])
    throw new Refusal(401, 'signed_out', 'The session is not valid on this server.');
  return session;
}

const claimant = (session) => state.devices[session.device].claimedUntil !== undefined;

// Until the person allows it, a claimant says its hello and waits for its keyring: nothing else.
function allowedDevice(session) {
  if (claimant(session))
    throw new Refusal(403, 'not_allowed_yet', 'The person has not allowed this device yet.');
}

function touch(session) {
  state.devices[session.device].seen = now();
}

const fromThisComputer = (req) =>
  ['127.0.0.1', '::1', '::ffff:127.0.0.1'].includes(req.socket.remoteAddress);

// Whether the local network is served now; the owner turns it on while phone sync is on.
let networkOpen = false;

// ---- sign-in throttle ---------------------------------------------------------------------

// Failed sign-ins per address and per e-mail address: a few are free, then each further try
// waits, ten seconds at first and twice as long each time after, up to a quarter of an hour.
const FREE_BY_ADDRESS = 20;
const FREE_BY_ACCOUNT = 5;
const FIRST_WAIT = 10;
const LONGEST_WAIT = 15 * 60;
const attempts = new Map();

function waitFor(key) {
  const entry = attempts.get(key);
  if (!entry) return 0;
  const left = entry.until - Date.now() / 1000;
  return left > 0 ? Math.ceil(left) : 0;
}

function failedAttempt(key, free) {
  const moment = Date.now() / 1000;
  let entry = attempts.get(key);
  // A quarter of an hour without failures forgets the earlier ones.
  if (!entry || moment - Math.max(entry.last, entry.until) > LONGEST_WAIT) entry = { failures: 0, until: 0, last: 0 };
  entry.failures += 1;
  entry.last = moment;
  if (entry.failures >= free) entry.until = moment + Math.min(FIRST_WAIT * 2 ** (entry.failures - free), LONGEST_WAIT);
  attempts.set(key, entry);
  if (attempts.size > 10000)
    for (const [k, e] of attempts) if (moment - Math.max(e.last, e.until) > LONGEST_WAIT) attempts.delete(k);
}

// ---- long polls ---------------------------------------------------------------------------

// Long polls waiting per account; a write wakes them.
const waiting = new Map();
function wake(accountId) {
  const list = waiting.get(accountId);
  if (!list) return;
  waiting.delete(accountId);
  for (const wakeOne of list) wakeOne();
}

function view(r) {
  const out = { kind: r.kind, id: r.id, rev: r.rev, device: r.device, updated: r.updated };
  if (r.sealed !== undefined) out.sealed = r.sealed;
  return out;
}

// A claimant reads no records: the answer to its hello, its keyring, is what makes it a device of
// the account, and its poll then reads everything. A device gone while its poll waited reads none.
function changes(session, since) {
  const newer = [];
  if (state.devices[session.device] && !claimant(session))
    for (const ids of records.get(session.account)?.values() ?? [])
      for (const r of ids.values()) if (r.rev > since) newer.push(r);
  newer.sort((a, b) => a.rev - b.rev);
  const page = newer.slice(0, PAGE).map(view);
  const more = newer.length > PAGE;
  const rev = more ? page[page.length - 1].rev : state.rev;
  return { rev, more, records: page, now: Date.now() / 1000 };
}

// A plain non-negative decimal number, or the fallback when the parameter is missing.
function wholeNumber(query, name, fallback) {
  const text = query.get(name);
  if (text === null) return fallback;
  need(/^[0-9]{1,15}$/.test(text), 'since and wait must be whole numbers.');
  return Number(text);
}

// ---- routes -------------------------------------------------------------------------------

const notSupported = () => {
  throw new Refusal(404, 'not_supported',
    'Signing in on the web belongs to Ostrel Cloud; on this server sign in with e-mail and password.');
};

// Each route: whether it needs a session, whether the local network may use it, and its work.
const routes = new Map(Object.entries({
  'GET /v1/health': { session: false, network: true, async run({ query }) {
    const health = { ok: true, service: 'pelmora-cloud', version: VERSION, registration: 'invite' };
    const challenge = query.get('challenge');
    // The process id rides inside the proof, so the owner can watch this very run end.
    if (challenge !== null && challenge.length > 0 && challenge.length <= 256) {
      health.pid = process.pid;
      health.proof = ownerCode(`pelmora.relay.health|${challenge}|${process.pid}`);
    }
    return [200, health];
  } },

  'PUT /v1/local/network': { session: false, network: false, async run({ body }) {
    need(typeof body.open === 'boolean' && isText(body.owner), 'open and owner are required.');
    const expected = ownerCode(`pelmora.relay.network|${body.open ? 'on' : 'off'}`);
    if (!sameText(body.owner, expected))
      throw new Refusal(403, 'not_owner', 'Only the program that runs this server may change this.');
    if (networkOpen !== body.open) log(`local network ${body.open ? 'served' : 'no longer served'}`);
    networkOpen = body.open;
    return [200, { open: networkOpen }];
  } },

  'POST /v1/accounts': { session: false, network: false, async run({ body }) {
    need(isText(body.email) && body.email.trim() !== '', 'An e-mail address is required.');
    need(EMAIL.test(body.email.trim()), 'The e-mail address is not valid.');
    need(isText(body.password) && body.password.length >= 8, 'The password needs at least 8 characters.');
    need(body.invite === undefined || body.invite === null || isText(body.invite), 'Bad invitation.');
    const described = newDevice(body);
    const invite = readInvite();
    if (invite === '' || !isText(body.invite) || !sameText(body.invite.trim(), invite))
      throw new Refusal(403, 'bad_invite', 'This server needs its invitation code to make an account.');
    const email = body.email.trim().toLowerCase();
    const taken = () => Object.values(state.accounts).some((a) => a.email === email);
    if (taken()) throw new Refusal(409, 'email_taken', 'An account with this e-mail address exists already.');
    const password = await hashPassword(body.password);
    if (taken()) throw new Refusal(409, 'email_taken', 'An account with this e-mail address exists already.');
    const account = { id: newId(), email, password, created: now() };
    state.accounts[account.id] = account;
    const session = openSession(account.id, described);
    save();
    return [201, session];
  } },

  'POST /v1/sessions': { session: false, network: false, async run({ req, body }) {
    need(isText(body.email) && isText(body.password), 'E-mail address and password are required.');
    const described = newDevice(body);
    const email = body.email.trim().toLowerCase();
    const byAddress = `address ${req.socket.remoteAddress}`;
    const byAccount = `account ${email}`;
    const wait = Math.max(waitFor(byAddress), waitFor(byAccount));
    if (wait > 0)
      throw new Refusal(429, 'too_many_attempts', 'Too many failed sign-ins; try again later.',
        { 'Retry-After': String(wait) });
    const account = Object.values(state.accounts).find((a) => a.email === email);
    const matches = await passwordMatches(body.password, account ? account.password : noAccount);
    if (!account || !matches || !state.accounts[account.id]) {
      failedAttempt(byAddress, FREE_BY_ADDRESS);
      failedAttempt(byAccount, FREE_BY_ACCOUNT);
      throw new Refusal(401, 'bad_credentials', 'The e-mail address or the password is wrong.');
    }
    attempts.delete(byAccount);
    const session = openSession(account.id, described);
    save();
    return [200, session];
  } },

  'POST /v1/links': { session: false, network: false, run: notSupported },
  'POST /v1/links/poll': { session: false, network: false, run: notSupported },

  'POST /v1/pairings/claim': { session: false, network: true, async run({ body }) {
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
    const session = openSession(pairing.account, described, now() + opts.pairingLife);
    save();
    return [200, session];
  } },

  'DELETE /v1/sessions/current': { session: true, network: true, async run({ req, session }) {
    delete state.sessions[hashToken(req.headers.authorization.slice(7))];
    // A device is its one session here: signed out, it leaves the account's list, or each
    // sign-in again would add another of the same computer.
    if (!Object.values(state.sessions).some((s) => s.device === session.device)) dropDevice(session.device);
    save();
    return [204, null];
  } },

  'GET /v1/account': { session: true, network: false, async run({ session }) {
    allowedDevice(session);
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
  } },

  'POST /v1/pairings': { session: true, network: false, async run({ session }) {
    allowedDevice(session);
    for (const [key, pairing] of Object.entries(state.pairings)) if (pairing.expires < now()) delete state.pairings[key];
    const code = crypto.randomBytes(12).toString('base64url');
    const expires = now() + opts.pairingLife;
    state.pairings[hashToken(code)] = { account: session.account, expires };
    save();
    return [201, { code, expires }];
  } },

  'PUT /v1/records': { session: true, network: true, async run({ session, body }) {
    need(Array.isArray(body.records), 'A list of records is required.');
    for (const item of body.records)
      need(item !== null && typeof item === 'object' && isText(item.kind) && isText(item.id) &&
        (item.sealed === null || item.sealed === undefined || isText(item.sealed)),
        'Each record needs a kind, an id and a sealed text or null.');
    // A hello is read only from a text of at most HELLO_LENGTH characters: anything longer is none.
    const hello = (item) => item.kind === 'hello' && item.id === session.device &&
      (!isText(item.sealed) || item.sealed.length <= HELLO_LENGTH);
    if (claimant(session) && !body.records.every(hello))
      throw new Refusal(403, 'not_allowed_yet', 'Until the person allows this device it may only say hello.');
    if (body.records.length === 0) return [200, { rev: state.rev }];

    // What the write would leave this device and the server holding.
    const replaced = new Map();
    let mine = usage.get(session.device) ?? 0;
    let total = usedBytes;
    const list = body.records.map((item, index) => {
      const record = { kind: item.kind, id: item.id, rev: state.rev + index + 1, device: session.device, updated: now() };
      if (isText(item.sealed)) record.sealed = item.sealed;
      const key = JSON.stringify([item.kind, item.id]);
      const before = replaced.has(key) ? replaced.get(key) : bucketOf(session.account, item.kind, false)?.get(item.id);
      if (before) {
        if (before.device === session.device) mine -= before.size;
        total -= before.size;
      }
      const size = sizeOf(record);
      replaced.set(key, { device: session.device, size });
      mine += size;
      total += size;
      return record;
    });
    const growing = mine > (usage.get(session.device) ?? 0);
    if (growing && mine > opts.deviceQuota)
      throw new Refusal(413, 'device_full', 'These records would take more room than this server gives one device.');
    if (growing && total > opts.totalQuota)
      throw new Refusal(507, 'server_full', 'This server has no room for more records.');
    appendRecords(session.account, list);
    // The keyring another device of the account sealed for a phone is the person's yes to it;
    // only a device the person allowed can give it (a claimant writes nothing but its hello).
    const allowed = !claimant(session);
    for (const item of body.records) {
      const claimed = state.devices[item.id];
      if (allowed && item.kind === 'keyring' && isText(item.sealed) && item.id !== session.device && claimed &&
          claimed.account === session.account && claimed.claimedUntil !== undefined) {
        delete claimed.claimedUntil;
        save();
      }
    }
    wake(session.account);
    return [200, { rev: state.rev }];
  } },

  'GET /v1/records': { session: true, network: true, async run({ res, session, query }) {
    const since = wholeNumber(query, 'since', 0);
    const wait = wholeNumber(query, 'wait', 0);
    const first = changes(session, since);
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
    return [200, changes(session, since)];
  } },

  'PUT /v1/push/address': { session: true, network: true, async run({ session, body }) {
    allowedDevice(session);
    need(isText(body.token) && isText(body.service) && Array.isArray(body.kinds) && body.kinds.every(isText),
      'A push address needs a token, a service and a list of kinds.');
    state.devices[session.device].push = { address: body.token, service: body.service, kinds: body.kinds };
    save();
    // Addresses are kept, but this server delivers no notices.
    return [200, { push: false }];
  } },

  'DELETE /v1/push/address': { session: true, network: true, async run({ session }) {
    allowedDevice(session);
    delete state.devices[session.device].push;
    save();
    return [204, null];
  } },

  'POST /v1/push': { session: true, network: false, async run({ session, body }) {
    allowedDevice(session);
    need(isText(body.kind) && isText(body.sealed) && isText(body.title) && isText(body.body),
      'A push needs a kind, a sealed text, a title and a body.');
    state.pushes += 1;
    save();
    return [200, { sent: 0 }];
  } },
}));

// DELETE /v1/devices/<id>, the one route with a value in its path.
const deviceRoute = { session: true, network: false, async run({ session, segment }) {
    allowedDevice(session);
    let id;
    try { id = decodeURIComponent(segment); } catch {
      throw new Refusal(400, 'bad_request', 'Bad device id.');
    }
    // Ids are this relay's own UUIDs: nothing that could read as a path or a control.
    need(id !== '.' && id !== '..' && !/[/\\\u0000-\u001f\u007f]/.test(id), 'Bad device id.');
    const device = state.devices[id];
    if (!device || device.account !== session.account)
      throw new Refusal(404, 'no_device', 'No such device on this account.');
    dropDevice(id);
    save();
    return [204, null];
  } };


// The route of a request, found on the path exactly as it came: no decoding and no folding of
// dot segments, so an encoded "." or "/" can never lead to another route.
function routeOf(method, rawPath) {
  const exact = routes.get(`${method} ${rawPath}`);
  if (exact) return { route: exact, segment: null };
  if (rawPath === '/v1/links' || rawPath === '/v1/links/poll') return { route: routes.get(`POST ${rawPath}`), segment: null };
  const device = /^\/v1\/devices\/([^/]+)$/.exec(rawPath);
  if (device && method === 'DELETE') return { route: deviceRoute, segment: device[1] };
  return null;
}

// ---- requests -----------------------------------------------------------------------------

// The body, at most MAX_BODY bytes. A larger one is refused with 413: at once when its length
// was declared, otherwise once it has been read to its end, so the client gets the answer
// rather than a reset connection.
function readBody(req) {
  return new Promise((resolve, reject) => {
    const tooLarge = () => new Refusal(413, 'too_large', 'The request body is too large.');
    const declared = Number.parseInt(req.headers['content-length'] ?? '0', 10);
    if (declared > MAX_BODY) {
      req.refusedEarly = true;
      return reject(tooLarge());
    }
    const parts = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        parts.length = 0;
        if (size > MAX_BODY + MAX_DRAIN) {
          req.refusedEarly = true;
          reject(tooLarge());
        }
        return;
      }
      parts.push(chunk);
    });
    req.on('end', () => (size > MAX_BODY ? reject(tooLarge()) : resolve(Buffer.concat(parts))));
    req.on('error', reject);
  });
}

function send(res, status, json, headers = {}) {
  if (json === null) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  const text = JSON.stringify(json);
  res.writeHead(status, { ...headers, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

async function handle(req, res, rawPath, query) {
  if (!fromThisComputer(req) && !networkOpen)
    throw new Refusal(503, 'not_serving', 'This server serves the local network only while phone sync is on.');
  const found = routeOf(req.method, rawPath);
  if (!found) throw new Refusal(404, 'not_found', 'No such endpoint.');
  if (!found.route.network && !fromThisComputer(req))
    throw new Refusal(403, 'this_computer_only', 'This request is accepted only on the computer that runs this server.');
  const raw = await readBody(req);
  let body = {};
  if (raw.length > 0) {
    try { body = JSON.parse(raw.toString('utf8')); } catch {
      throw new Refusal(400, 'bad_json', 'The request body is not JSON.');
    }
    if (body === null || typeof body !== 'object' || Array.isArray(body))
      throw new Refusal(400, 'bad_json', 'The request body must be a JSON object.');
  }
  let session = null;
  if (found.route.session) {
    session = authorised(req);
    touch(session);
  }
  return found.route.run({ req, res, session, body, query, segment: found.segment });
}

const server = http.createServer(async (req, res) => {
  let status = 500;
  const target = req.url ?? '';
  const mark = target.indexOf('?');
  const rawPath = mark < 0 ? target : target.slice(0, mark);
  try {
    const query = new URLSearchParams(mark < 0 ? '' : target.slice(mark + 1));
    const [code, json] = await handle(req, res, rawPath, query);
    status = code;
    send(res, status, json);
  } catch (e) {
    if (e instanceof Refusal) {
      status = e.status;
      const headers = { ...e.headers };
      if (req.refusedEarly) headers.Connection = 'close';
      send(res, status, { error: { code: e.code, message: e.message } }, headers);
    } else {
      log(`error: ${e && e.message}`);
      send(res, status, { error: { code: 'server_error', message: 'The server failed.' } });
    }
  }
  // Only method, path and status: never headers, query values or bodies.
  log(`${req.method} ${rawPath} ${status}`);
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

// Lapsed claims leave also while nobody asks.
setInterval(dropLapsedClaims, 1000).unref();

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
