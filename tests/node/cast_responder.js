// The mDNS side of Cast receivers for tests, on multicast-dns: answers every
// question for "_googlecast._tcp.local" at the asker's own address and port,
// as receivers do for a unicast question.
//
// Usage: node cast_responder.js '<JSON>' with
//   {"interface": the address whose link joins the group,
//    "answers": [{"before": ["empty" | "junk" | "short", ...],
//                 "tvs": [{"instance", "id", "fn", "port", "address"}, ...]}, ...]}
// The n-th question gets answers[n], the last one again once they run out:
// first the "before" datagrams (from a second socket, in order), then one
// response holding a PTR per TV with SRV, TXT, A, AAAA and NSEC records.
// Prints "ready" once it listens and "query <asker's port>" per question.
'use strict';
const dgram = require('dgram');
const mdns = require('multicast-dns');

const service = '_googlecast._tcp.local';
const config = JSON.parse(process.argv[2]);
const responder = mdns({ interface: config.interface, bind: '0.0.0.0', loopback: false });
const side = dgram.createSocket('udp4');

const extras = {
  empty: Buffer.alloc(0),
  junk: Buffer.from('not an answer, not even DNS'),
  short: Buffer.from([0, 0, 0x84]),
};

function response(tvs) {
  const answers = [];
  const additionals = [];
  for (const tv of tvs) {
    const instance = tv.instance + '.' + service;
    const target = tv.instance + '.local';
    answers.push({ name: service, type: 'PTR', ttl: 120, data: instance });
    additionals.push(
      { name: instance, type: 'SRV', ttl: 120, data: { port: tv.port, target: target } },
      { name: instance, type: 'TXT', ttl: 4500, data: ['id=' + tv.id, 'fn=' + tv.fn, 'md=Test TV'] },
      { name: target, type: 'A', ttl: 120, data: tv.address },
      { name: target, type: 'AAAA', ttl: 120, data: 'fe80::1' },
      { name: target, type: 'NSEC', ttl: 120, data: { nextDomain: target, rrtypes: ['A', 'AAAA'] } });
  }
  return { answers: answers, additionals: additionals };
}

function sendInOrder(datagrams, rinfo, then) {
  if (datagrams.length === 0) return then();
  side.send(extras[datagrams[0]], rinfo.port, rinfo.address, () =>
    sendInOrder(datagrams.slice(1), rinfo, then));
}

let asked = 0;
responder.on('query', (query, rinfo) => {
  if (!query.questions.some((q) => q.name === service)) return;
  const answer = config.answers[Math.min(asked, config.answers.length - 1)];
  asked += 1;
  process.stdout.write('query ' + rinfo.port + '\n');
  sendInOrder(answer.before || [], rinfo, () =>
    responder.respond(response(answer.tvs), { port: rinfo.port, address: rinfo.address }));
});
responder.on('ready', () => process.stdout.write('ready\n'));
responder.on('error', (error) => {
  process.stdout.write('error ' + error.message + '\n');
  process.exit(1);
});
