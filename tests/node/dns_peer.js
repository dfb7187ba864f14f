// Builds and reads DNS packets with dns-packet, multicast-dns's encoder.
// One command per input line, one answer line per command, in order:
//   build <packet as JSON>  ->  the packet's bytes in hex (TXT strings,
//                               A and AAAA addresses given as text)
//   read <bytes in hex>     ->  the decoded packet as one line of JSON
'use strict';
const packet = require('dns-packet');

function answer(line) {
  const space = line.indexOf(' ');
  const command = line.slice(0, space);
  const argument = line.slice(space + 1);
  if (command === 'build') return packet.encode(JSON.parse(argument)).toString('hex');
  if (command === 'read') {
    const decoded = packet.decode(Buffer.from(argument, 'hex'));
    return JSON.stringify(decoded, (key, value) =>
      value && value.type === 'Buffer' ? Buffer.from(value.data).toString('utf8') : value);
  }
  throw new Error('unknown command ' + command);
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const lines = input.split('\n').filter((l) => l.length > 0);
  process.stdout.write(lines.map(answer).join('\n') + '\n');
});
