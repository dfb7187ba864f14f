// Encodes and decodes Cast channel messages with castv2's own protobuf codec.
// One command per input line, one answer line per command, in order:
//   encode <source> <destination> <namespace> <payload>  ->  the message bytes
//   decode <bytes>  ->  <source> <destination> <namespace> <payload>
// Every field is written as "x" followed by hex, so empty text stays visible.
'use strict';
const proto = require('castv2/lib/proto');

const field = (text) => 'x' + Buffer.from(text, 'utf8').toString('hex');
const unfield = (word) => Buffer.from(word.slice(1), 'hex').toString('utf8');

function answer(line) {
  const words = line.split(' ');
  if (words[0] === 'encode') {
    const bytes = proto.CastMessage.serialize({
      protocolVersion: 0,
      sourceId: unfield(words[1]),
      destinationId: unfield(words[2]),
      namespace: unfield(words[3]),
      payloadType: 0,
      payloadUtf8: unfield(words[4]),
    });
    return Buffer.from(bytes).toString('hex');
  }
  if (words[0] === 'decode') {
    const m = proto.CastMessage.parse(Buffer.from(words[1].slice(1), 'hex'));
    return [m.sourceId, m.destinationId, m.namespace, m.payloadUtf8].map(field).join(' ');
  }
  throw new Error('unknown command ' + words[0]);
}

// castv2 loads its .proto file asynchronously; wait until it can encode.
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

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => whenLoaded(() => {
  const lines = input.split('\n').filter((l) => l.length > 0);
  process.stdout.write(lines.map(answer).join('\n') + '\n');
}));
