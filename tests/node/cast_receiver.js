// A Cast receiver on castv2's Server for the sender tests: it plays the
// default media receiver's part on 127.0.0.1, at a port the kernel picks,
// or where a listen= argument says.
//   node cast_receiver.js <key.pem> <cert.pem> [listen=HOST:PORT] [mode ...]
// SIGUSR1 ends whatever plays or is paused, as the end of the media would:
// its state turns IDLE and {"event": "finished"} is printed.
// Every line it prints is one JSON object:
//   {"event": "listening", "port": N}          once, first
//   {"event": "connected"} / {"event": "disconnected"}
//   {"event": "message", "source", "destination", "namespace", "data"}
//   {"event": "fetch", "range", "status"}      each media fetch it made
// Modes make it misbehave:
//   launch-error          LAUNCH answered with LAUNCH_ERROR
//   no-receiver           LAUNCH answered with a status without CC1AD845
//   early-status          a status naming CC1AD845 (request id 0) instead of a
//                         launch reply
//   load-failed           LOAD answered with LOAD_FAILED
//   invalid-player-state  PLAY answered with INVALID_PLAYER_STATE
//   silence               nothing is sent at all
//   silent-after-load     nothing is sent once a LOAD has been answered
//   close-connection      a receiver GET_STATUS is answered with CLOSE on the
//                         connection namespace
//   close-media           a receiver GET_STATUS gets a CLOSE on the media
//                         namespace before its answer
//   frame-1mib, frame-1mib+1  a receiver GET_STATUS is answered by a raw frame
//                         whose body is exactly 1 MiB, or one byte more
//   empty-frame           a raw frame of length 0 before each receiver status
//   duration-0            media statuses asked for report durations of 0,
//                         300 s, 0, 120 s, then 0
//   session-changes       answers to GET_STATUS carry session id 7, then none;
//                         other media replies session id 1
'use strict';
const fs = require('fs');
const http = require('http');
const Server = require('castv2/lib/server');
const proto = require('castv2/lib/proto');

const NS = {
  connection: 'urn:x-cast:com.google.cast.tp.connection',
  heartbeat: 'urn:x-cast:com.google.cast.tp.heartbeat',
  receiver: 'urn:x-cast:com.google.cast.receiver',
  media: 'urn:x-cast:com.google.cast.media',
};
const APP = {appId: 'CC1AD845', displayName: 'Default Media Receiver',
             sessionId: 'session-1', transportId: 'transport-1'};
const DURATION = 300;
const MIB = 1048576;

const [keyPath, certPath, ...modes] = process.argv.slice(2);
const mode = (name) => modes.includes(name);
const listenAt = (modes.find((m) => m.startsWith('listen=')) || 'listen=127.0.0.1:0').slice(7);
const listenHost = listenAt.slice(0, listenAt.lastIndexOf(':'));
const listenPort = Number(listenAt.slice(listenAt.lastIndexOf(':') + 1));
const out = (object) => process.stdout.write(JSON.stringify(object) + '\n');

const server = new Server({key: fs.readFileSync(keyPath), cert: fs.readFileSync(certPath)});

// One player per connection, as each sender gets its own session here.
const players = new Map();
function playerOf(clientId) {
  if (!players.has(clientId)) {
    players.set(clientId, {launched: false, level: 0.5, state: 'IDLE', base: 0, since: 0,
                           session: 1, durationsAsked: 0, sessionsAsked: 0, total: null, url: null,
                           loaded: false});
  }
  return players.get(clientId);
}

function send(clientId, source, destination, namespace, object) {
  if (mode('silence') || !server.clients[clientId]) return;
  if (mode('silent-after-load') && playerOf(clientId).loaded) return;
  server.send(clientId, source, destination, namespace, JSON.stringify(object));
}

// A frame written past castv2's framing: `bodyLength` bytes of a message
// whose payload is `object` padded with spaces, or an empty body.
function sendRaw(clientId, namespace, object, bodyLength) {
  const client = server.clients[clientId];
  if (!client) return;
  let body = Buffer.alloc(0);
  if (bodyLength > 0) {
    const text = JSON.stringify(object);
    let pad = bodyLength - text.length;
    for (;;) {
      body = proto.CastMessage.serialize({
        protocolVersion: 0, sourceId: 'receiver-0', destinationId: 'sender-0',
        namespace, payloadType: 0, payloadUtf8: text + ' '.repeat(Math.max(pad, 0)),
      });
      if (body.length === bodyLength) break;
      pad += bodyLength - body.length;
    }
  }
  const header = Buffer.alloc(4);
  header.writeUInt32BE(body.length, 0);
  client.socket.write(Buffer.concat([header, body]));
}

function currentTime(p) {
  return p.state === 'PLAYING' ? p.base + (Date.now() - p.since) / 1000 : p.base;
}

function receiverStatus(p, requestId, apps) {
  return {type: 'RECEIVER_STATUS', requestId,
          status: {applications: apps || (p.launched ? [APP] : []),
                   volume: {level: p.level, muted: false}}};
}

const DURATIONS = [0, DURATION, 0, 120];

function mediaStatus(p, requestId, asked) {
  let duration = DURATION;
  if (mode('duration-0')) duration = asked ? (DURATIONS[p.durationsAsked++] || 0) : 0;
  const entry = {playerState: p.state, currentTime: currentTime(p),
                 media: {contentId: p.url, duration}};
  if (!mode('session-changes')) entry.mediaSessionId = p.session;
  else if (!asked) entry.mediaSessionId = 1;
  else if (p.sessionsAsked++ === 0) entry.mediaSessionId = 7;
  return {type: 'MEDIA_STATUS', requestId, status: [entry]};
}

// Fetches the media as a TV does: a byte range from where playback starts.
function fetchMedia(p, range, then) {
  const done = (status) => { out({event: 'fetch', range, status}); if (then) then(); };
  let request;
  try {
    // From the address it listens on, as a TV fetches from its own.
    const from = listenHost === '127.0.0.1' ? {} : {localAddress: listenHost};
    request = http.get(p.url, {headers: {Range: range}, ...from}, (response) => {
      const match = /\/(\d+)$/.exec(response.headers['content-range'] || '');
      if (match) p.total = Number(match[1]);
      response.resume();
      response.on('end', () => done(response.statusCode));
    });
  } catch (e) {
    done(0);
    return;
  }
  request.on('error', () => done(0));
}

function onReceiver(clientId, source, p, body) {
  const reply = (object) => send(clientId, 'receiver-0', source, NS.receiver, object);
  const id = body.requestId;
  switch (body.type) {
    case 'LAUNCH':
      if (mode('launch-error')) return reply({type: 'LAUNCH_ERROR', requestId: id, reason: 'NOT_FOUND'});
      if (mode('no-receiver')) {
        return reply(receiverStatus(p, id, [{appId: 'E8C28D3C', sessionId: 'backdrop',
                                             transportId: 'backdrop-1'}]));
      }
      p.launched = true;
      return reply(receiverStatus(p, mode('early-status') ? 0 : id));
    case 'GET_STATUS':
      if (mode('close-connection')) {
        return send(clientId, 'receiver-0', source, NS.connection, {type: 'CLOSE'});
      }
      if (mode('close-media')) send(clientId, APP.transportId, source, NS.media, {type: 'CLOSE'});
      if (mode('frame-1mib')) return sendRaw(clientId, NS.receiver, receiverStatus(p, id), MIB);
      if (mode('frame-1mib+1')) return sendRaw(clientId, NS.receiver, receiverStatus(p, id), MIB + 1);
      if (mode('empty-frame')) sendRaw(clientId, NS.receiver, null, 0);
      return reply(receiverStatus(p, id));
    case 'SET_VOLUME':
      if (body.volume && typeof body.volume.level === 'number') p.level = body.volume.level;
      return reply(receiverStatus(p, id));
    case 'STOP':
      p.launched = false;
      p.state = 'IDLE';
      return reply(receiverStatus(p, id));
  }
}

function onMedia(clientId, source, p, body) {
  const reply = (object) => send(clientId, APP.transportId, source, NS.media, object);
  const id = body.requestId;
  const status = () => reply(mediaStatus(p, id));
  switch (body.type) {
    case 'LOAD':
      if (mode('load-failed')) return reply({type: 'LOAD_FAILED', requestId: id});
      p.url = body.media && body.media.contentId;
      p.state = 'PLAYING';
      p.base = 0;
      p.since = Date.now();
      return fetchMedia(p, 'bytes=0-', () => { status(); p.loaded = true; });
    case 'PLAY':
      if (mode('invalid-player-state')) return reply({type: 'INVALID_PLAYER_STATE', requestId: id});
      if (p.state !== 'PLAYING') { p.base = currentTime(p); p.since = Date.now(); p.state = 'PLAYING'; }
      return status();
    case 'PAUSE':
      p.base = currentTime(p);
      p.state = 'PAUSED';
      return status();
    case 'SEEK': {
      p.base = Number(body.currentTime) || 0;
      p.since = Date.now();
      if (p.total === null) return status();
      const offset = Math.floor(p.total * Math.min(p.base / DURATION, 1));
      return fetchMedia(p, 'bytes=' + offset + '-', status);
    }
    case 'STOP':
      p.base = 0;
      p.state = 'IDLE';
      return status();
    case 'GET_STATUS':
      return reply(mediaStatus(p, id, true));
  }
}

server.on('message', (clientId, source, destination, namespace, data) => {
  let body = null;
  try { body = JSON.parse(data); } catch (e) { /* logged as text */ }
  out({event: 'message', source, destination, namespace, data: body === null ? data : body});
  if (!body) return;
  const p = playerOf(clientId);
  if (namespace === NS.heartbeat && body.type === 'PING') {
    return send(clientId, destination, source, NS.heartbeat, {type: 'PONG'});
  }
  if (namespace === NS.connection && body.type === 'CONNECT' && destination === 'receiver-0') {
    // Heartbeats of our own, from the platform and from an application.
    send(clientId, 'receiver-0', source, NS.heartbeat, {type: 'PING'});
    send(clientId, 'web-42', source, NS.heartbeat, {type: 'PING'});
    return;
  }
  if (namespace === NS.receiver && destination === 'receiver-0') return onReceiver(clientId, source, p, body);
  if (namespace === NS.media && destination === APP.transportId) return onMedia(clientId, source, p, body);
});

server.server.on('secureConnection', (socket) => {
  out({event: 'connected'});
  socket.once('close', () => out({event: 'disconnected'}));
});
server.on('error', (e) => out({event: 'error', message: e.message}));

// castv2 loads its .proto file asynchronously; listen once it can encode.
function whenLoaded(then) {
  try {
    proto.CastMessage.serialize({protocolVersion: 0, sourceId: '', destinationId: '',
                                 namespace: '', payloadType: 0});
    then();
  } catch (e) {
    if (!/not loaded/.test(e.message)) throw e;
    setTimeout(() => whenLoaded(then), 5);
  }
}

whenLoaded(() => server.listen(listenPort, listenHost, () => {
  out({event: 'listening', port: server.server.address().port});
}));
process.on('SIGTERM', () => process.exit(0));
process.on('SIGUSR1', () => {
  for (const p of players.values()) {
    if (p.state === 'PLAYING' || p.state === 'PAUSED') {
      p.base = currentTime(p);
      p.state = 'IDLE';
    }
  }
  out({event: 'finished'});
});
