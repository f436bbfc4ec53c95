// The assistant as an agent that has work to get done on devices, through the official MCP SDK client and the
// real program: esegui with its exit code on a scripted serial device behind a login and on a real shell over
// a loopback sshd; waits that tell what happened (target not come, connection closed meanwhile, nothing to
// wait on); two clients waiting for the same prompt; a 100 MB flood read within its caps; clean text; keys
// with modifiers; raw bytes; a connection opened without saving; a bridge read in both directions.
// Usage: node agente.mjs <nivara executable>. Exit 77 when the SDK is not installed (test skipped).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { ambiente, caricaSdk, clienteMcp, coppiaSeriale, finche, Limite, pariEco, pariMuto, pausa } from './banco.mjs';

const { Client, StdioClientTransport } = await caricaSdk();

const nivara = process.argv[2];
assert.ok(nivara, 'usage: node agente.mjs <nivara executable>');

const cliente = (nome, env) => clienteMcp({ Client, StdioClientTransport }, nivara, nome, env);

const numeroDa = (testo, schema) => {
  const trovato = schema.exec(testo);
  assert.ok(trovato, `${testo} !~ ${schema}`);
  return Number(trovato[1]);
};

// The serial device: a login, then a small shell that echoes what it is typed (as a tty does), runs a few
// commands, prints the status where a command line asks for it with printf, and gives its prompt "$ ".
function dispositivo(coppia) {
  let riga = '';
  let stato = 'login';
  const scrivi = (testo) => coppia.scrivi(testo);
  const rispondi = (r) => {
    scrivi('\r\n');
    if (stato === 'login') {
      if (r === '') return scrivi('nodo login: ');
      stato = 'password';
      return scrivi('Password: ');
    }
    if (stato === 'password') {
      if (r !== 'segreta') {
        stato = 'login';
        return scrivi('Login incorrect\r\nnodo login: ');
      }
      stato = 'shell';
      return scrivi('Benvenuto su nodo\r\n$ ');
    }
    // esegui's line: a start mark, the command, an end mark with the status.
    const fine = /^printf '%s%s\\n' (\S+) _A; (.*); printf '\\n%s%d_\\n' (\S+) "\$\?"$/.exec(r);
    const comando = fine ? fine[2] : r;
    if (fine) scrivi(`${fine[1]}_A\r\n`);
    let codice = 0;
    let m;
    if ((m = /^echo (.*)$/.exec(comando))) scrivi(`${m[1]}\r\n`);
    else if (comando === 'false') codice = 1;
    else if (comando === 'uname') scrivi('NodoOS\r\n');
    else if (comando === 'attendi') return; // never ends
    else if (comando !== '') {
      scrivi(`sh: ${comando}: not found\r\n`);
      codice = 127;
    }
    if (fine) scrivi(`\r\n${fine[3]}${codice}_\r\n`);
    scrivi('$ ');
  };
  coppia.capo.on('data', (pezzo) => {
    for (const c of pezzo.toString('utf8')) {
      if (c === '\r' || c === '\n') {
        rispondi(riga);
        riga = '';
      } else {
        riga += c;
        if (stato !== 'password') scrivi(c);
      }
    }
  });
}

// A throw-away sshd on a loopback port with its own keys; null when this machine cannot run one.
async function serverSsh(cartella) {
  if (!fs.existsSync('/usr/sbin/sshd')) return null;
  if (!fs.existsSync('/run/sshd')) {
    try { fs.mkdirSync('/run/sshd', { mode: 0o755 }); } catch { return null; }
  }
  const dir = fs.mkdtempSync(path.join(cartella, 'ssh-'));
  for (const nome of ['host', 'utente']) {
    const keygen = spawnSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', path.join(dir, nome)]);
    if (keygen.status !== 0) return null;
  }
  fs.copyFileSync(path.join(dir, 'utente.pub'), path.join(dir, 'authorized_keys'));
  fs.writeFileSync(path.join(dir, 'config'), [
    `HostKey ${dir}/host`, `PidFile ${dir}/sshd.pid`, `AuthorizedKeysFile ${dir}/authorized_keys`, 'StrictModes no',
    'PasswordAuthentication no', 'KbdInteractiveAuthentication no', 'PrintMotd no', 'PrintLastLog no', ''].join('\n'));
  const porta = await new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
  const sshd = spawn('/usr/sbin/sshd', ['-D', '-e', '-f', path.join(dir, 'config'), '-p', String(porta),
    '-o', 'ListenAddress=127.0.0.1'], { stdio: ['ignore', 'ignore', 'pipe'] });
  sshd.stderr.on('data', () => {});
  const risponde = () => new Promise((resolve) => {
    const presa = net.connect(porta, '127.0.0.1', () => { presa.destroy(); resolve(true); });
    presa.on('error', () => resolve(false));
  });
  await finche(async () => sshd.exitCode !== null || await risponde(), 'sshd listens');
  if (sshd.exitCode !== null) return null;
  return {
    porta,
    chiave: path.join(dir, 'utente'),
    // What the test depends on, over whatever the user's configuration says (-F is not the assistant's to set).
    opzioni: `-o UserKnownHostsFile=${dir}/known_hosts -o StrictHostKeyChecking=accept-new`
      + ' -o GlobalKnownHostsFile=/dev/null -o IdentityAgent=none -o PasswordAuthentication=no'
      + ' -o KbdInteractiveAuthentication=no',
    chiudi: () => sshd.kill(),
  };
}

async function scenario() {
  const amb = ambiente('agente');
  let seriale, ssh, eco, muto, lato = {};
  const uno = cliente('agente-1', amb.env);
  const due = cliente('agente-2', amb.env);
  try {
    eco = await pariEco();
    muto = await pariMuto();
    lato.a = await pariMuto();
    lato.b = await pariMuto();
    seriale = await coppiaSeriale(amb.base);
    ssh = await serverSsh(amb.base);
    // The shell's record is the user's own, written before the program starts: its ssh options (a known-hosts
    // file of the test's) are not among those the assistant may set.
    if (ssh) {
      fs.appendFileSync(path.join(amb.env.NIVARA_CARTELLA, 'nivara.ini'), [
        '', '[connessione.shell]', 'tipo=SSH', `host=${os.userInfo().username}@127.0.0.1`, `numero=${ssh.porta}`,
        `chiave_ssh=${ssh.chiave}`, `opzioni_ssh=${ssh.opzioni}`, 'invio=CR', ''].join('\n'));
    }
    await uno.connetti();
    await due.connetti();
    const { ok, errore } = uno;
    assert.ok((await uno.client.listTools()).tools.some((t) => t.name === 'esegui'));

    // Saving over a name says so.
    assert.equal(await ok('salva_connessione', { nome: 'lato A', tipo: 'TCP', host: '127.0.0.1', numero_porta: 9 }),
      'ok, salvata «lato A»');
    assert.equal(await ok('salva_connessione', { nome: 'lato A', tipo: 'TCP', host: '127.0.0.1', numero_porta: lato.a.porta }),
      'ok, sostituita «lato A»');
    await ok('salva_connessione', { nome: 'lato B', tipo: 'TCP', host: '127.0.0.1', numero_porta: lato.b.porta });

    // A connection opened from its properties alone: shown as not saved, and stored nowhere.
    const n = numeroDa(await ok('nuova_sessione', {}), /^ok, sessione (\d+) \(non connessa\)$/);
    assert.equal(await ok('connetti', { sessione: n, tipo: 'TCP', host: '127.0.0.1', numero_porta: eco.porta }),
      `ok, sessione ${n} connessa a «TCP 127.0.0.1:${eco.porta}» (TCP 127.0.0.1:${eco.porta})`);
    assert.match(await ok('elenca_sessioni'), new RegExp(`^. ${n}: .* \\(connessa: TCP 127\\.0\\.0\\.1:${eco.porta}\\) \\(non salvata\\) \\[scheda\\]$`, 'm'));
    // A program on this computer never runs from the assistant's properties alone.
    assert.match(await errore('connetti', { sessione: n, tipo: 'Locale' }), /^una shell locale si apre solo da una connessione salvata/);
    assert.doesNotMatch(await ok('elenca_connessioni'), new RegExp(`:${eco.porta}`));
    assert.doesNotMatch(fs.readFileSync(path.join(amb.env.NIVARA_CARTELLA, 'nivara.ini'), 'utf8'), new RegExp(`${eco.porta}`));
    assert.match(await errore('connetti', { sessione: n, tipo: 'Piccione', host: 'h' }), /tipo/);

    // Keys with modifiers and other spellings; raw bytes; an unknown key tells the names there are.
    for (const [tasto, byte] of [['alt+x', '\x1bx'], ['ctrl+sinistra', '\x1b[1;5D'], ['shift+f5', '\x1b[15;2~'],
      ['ctrl+alt+canc', '\x1b[3;7~'], ['C-c', '\x03'], ['^D', '\x04'], ['ctrl-z', '\x1a']]) {
      assert.equal(await ok('invia_tasto', { sessione: n, tasto }), 'ok');
      await finche(() => eco.ha(byte), `the peer receives ${tasto}`);
    }
    assert.match(await errore('invia_tasto', { sessione: n, tasto: 'ctrl+nessuno' }),
      /^tasto sconosciuto: ctrl\+nessuno\ntasti validi: .*ctrl\+alt\+canc/);
    assert.equal(await ok('invia', { sessione: n, esadecimale: '1b 5b 41 0D0a' }), 'ok, mandati 5 byte');
    await finche(() => eco.ha('\x1b[A\r\n'), 'the peer receives the raw bytes');
    assert.match(await errore('invia', { sessione: n, esadecimale: '1b 5' }), /^esadecimale non valido/);
    assert.match(await errore('invia', { sessione: n }), /^invia: manca «testo»/);

    // The serial device: log in, then commands with their exit status.
    if (seriale) {
      dispositivo(seriale);
      await ok('salva_connessione', { nome: 'nodo', tipo: 'Seriale', porta: seriale.a, baud: 115200 });
      const s = numeroDa(await ok('nuova_sessione', { connessione: 'nodo' }), /^ok, sessione (\d+) connessa/);
      await ok('invia', { sessione: s, testo: '' });
      assert.match(await ok('leggi_uscita', { sessione: s, attesa_ms: Limite, fino_a: 'login: ' }), /nodo login: $/);
      // A target that does not come is told, with what did come.
      seriale.scrivi('rumore');
      assert.equal(await ok('leggi_uscita', { sessione: s, attesa_ms: 200, fino_a: 'mai' }),
        'rumore\n[fino_a non trovato in 200 ms]');
      await ok('invia', { sessione: s, testo: 'root' });
      assert.match(await ok('leggi_uscita', { sessione: s, attesa_ms: Limite, fino_a: 'Password: ', dopo_invio: true }), /root\nPassword: $/);
      await ok('invia', { sessione: s, testo: 'segreta' });
      assert.match(await ok('leggi_uscita', { sessione: s, attesa_ms: Limite, fino_a: '^\\$ $', regex: true, dopo_invio: true }),
        /Benvenuto su nodo\n\$ $/);
      assert.match(await ok('esegui', { sessione: s, comando: 'echo ciao mondo' }), /^ok: uscita 0 in \d+ ms\nciao mondo$/);
      assert.match(await ok('esegui', { sessione: s, comando: 'false' }), /^ok: uscita 1 in \d+ ms\n$/);
      assert.match(await ok('esegui', { sessione: s, comando: 'boh' }), /^ok: uscita 127 in \d+ ms\nsh: boh: not found$/);
      assert.match(await ok('esegui', { sessione: s, comando: 'uname', prompt: '^\\$ $' }), /^ok: in \d+ ms\nNodoOS$/);
      assert.match(await errore('esegui', { sessione: s, comando: 'attendi', attesa_ms: 300 }),
        /^esegui: fine del comando non arrivata in 300 ms; arrivato finora:\nprintf '%s%s\\n' __NIVARA_\w+ _A; attendi; printf /);
      seriale.scrivi('\r\n$ ');

      // Two clients waiting for the same prompt both see it; each read takes nothing from the other.
      const primo = uno.ok('leggi_uscita', { sessione: s, attesa_ms: 2 * Limite, fino_a: 'PRONTO' });
      const secondo = due.ok('leggi_uscita', { sessione: s, attesa_ms: 2 * Limite, fino_a: 'PRONTO' });
      await pausa(300);
      seriale.scrivi('PRONTO\r\n');
      assert.match(await primo, /PRONTO\n$/);
      assert.match(await secondo, /PRONTO\n$/);
      assert.equal(await ok('leggi_uscita', { sessione: s, attesa_ms: 0 }), '(niente di nuovo in 0 ms)');
      await ok('chiudi_sessione', { sessione: s });
    } else {
      console.log('serial device skipped: socat is not installed');
    }

    // A real shell over ssh.
    if (ssh) {
      const t = numeroDa(await ok('nuova_sessione', {}), /^ok, sessione (\d+)/);
      assert.match(await ok('connetti', { sessione: t, nome: 'shell' }), /^ok, /);
      await ok('leggi_uscita', { sessione: t, attesa_ms: Limite, fino_a: '[#$] ?$', regex: true });
      assert.match(await ok('esegui', { sessione: t, comando: 'echo $((6*7))' }), /^ok: uscita 0 in \d+ ms\n42$/);
      assert.match(await ok('esegui', { sessione: t, comando: 'sh -c "exit 3"' }), /^ok: uscita 3 in \d+ ms\n$/);
      assert.match(await ok('esegui', { sessione: t, comando: 'printf "uno\\ndue\\n"' }), /^ok: uscita 0 in \d+ ms\nuno\ndue$/);
      await ok('chiudi_sessione', { sessione: t });
    } else {
      console.log('ssh skipped: no sshd can run here');
    }

    // Clean text, and a full-screen program told.
    const m = numeroDa(await ok('nuova_sessione', {}), /^ok, sessione (\d+)/);
    assert.match(await ok('connetti', { sessione: m, tipo: 'TCP', host: '127.0.0.1', numero_porta: muto.porta }), /^ok, /);
    await finche(() => muto.presa, 'the silent peer is connected');
    muto.presa.write('\x1b(B\x1b=\x1b7ax\x07\x08b\x00\x1bP1$r0m\x1b\\\x1b8\x1b]0;titolo\x07\x1b>\r\n  0%\r 50%\r100%\r\n');
    assert.equal(await ok('leggi_uscita', { sessione: m, attesa_ms: Limite, fino_a: '100%\n' }), 'ab\n100%\n');
    let schermo = '\x1b[?1049h';
    for (let r = 1; r <= 24; ++r) schermo += `\x1b[${r};1H~`;
    muto.presa.write(schermo);
    assert.match(await ok('leggi_uscita', { sessione: m, attesa_ms: Limite }), /\[programma a tutto schermo: usa leggi_schermo\]$/);
    muto.presa.write('\x1b[?1049l');

    // A 100 MB flood: the read keeps the newest text within its cap, and tells what it missed.
    const riga = `${'x'.repeat(99)}\n`;
    const blocco = riga.repeat(10000); // 1 MB
    for (let i = 0; i < 100; ++i) {
      if (!muto.presa.write(blocco)) await new Promise((resolve) => muto.presa.once('drain', resolve));
    }
    muto.presa.write('FINE\r\n');
    let letto = '';
    await finche(async () => {
      letto = await ok('leggi_uscita', { sessione: m, attesa_ms: Limite, fino_a: 'FINE', max_caratteri: 20000 });
      return letto.includes('FINE');
    }, 'the end of the flood is read', 5 * Limite);
    assert.match(letto, /^\[persi \d+ caratteri\]\n\[… \d+ caratteri prima di questi: leggi_uscita con da_inizio o il registro\]\n/);
    assert.ok(letto.length < 20000 + 200, `${letto.length} characters`);
    const storico = await ok('leggi_schermo', { sessione: m, storico: 5000, max_caratteri: 1000 });
    assert.match(storico, /^\[… \d+ caratteri prima di questi: /);
    assert.ok(storico.length < 1200, `${storico.length} characters`);

    // A wait that outlasts its connection ends with it, as an error with the reason; then, not connected, a
    // read answers at once.
    const attesa = uno.errore('leggi_uscita', { sessione: m, attesa_ms: 2 * Limite, fino_a: 'mai' });
    await pausa(300);
    muto.presa.end('ultime parole');
    assert.match(await attesa, /ultime parole\n\[connessione chiusa: .+\]$/);
    assert.match(await errore('leggi_uscita', { sessione: m, attesa_ms: 2 * Limite }),
      new RegExp(`^\\(sessione ${m} non connessa\\)\\n\\[connessione chiusa: .+\\]$`));

    // The bridge: 16 bytes a row with their direction in hex, whole characters in text, both sides shown.
    const p = numeroDa(await ok('apri_ponte', { a: 'lato A', b: 'lato B' }), /^ok, ponte nella sessione (\d+)/);
    await finche(() => lato.a.presa && lato.b.presa, 'both sides of the bridge connected');
    assert.match(await ok('stato', { sessione: p }), /^ok: sessione \d+: ponte fra A «lato A»: .* e B «lato B»: .*; A→B .*, B→A /);
    assert.match(await errore('esegui', { sessione: p, comando: 'ls' }), /e' un ponte/);
    await ok('esadecimale', { sessione: p, attivo: true });
    lato.a.presa.write(Buffer.alloc(40, 0x41));
    const esa = await ok('leggi_uscita', { sessione: p, attesa_ms: Limite, fino_a: '(41 ){8}\\s*$', regex: true });
    const righeEsa = esa.split('\n').filter((r) => r.includes('41 '));
    assert.equal(righeEsa.length, 3, esa);
    for (const r of righeEsa) assert.match(r, /^A→B /);
    await ok('esadecimale', { sessione: p, attivo: false });
    lato.b.presa.write('café 25° ✓\r\n');
    assert.match(await ok('leggi_uscita', { sessione: p, attesa_ms: Limite, fino_a: '✓' }), /^B→A .*café 25° ✓/m);
    const colonne = await ok('leggi_schermo', { sessione: p });
    assert.match(colonne, /quello che manda A\]/);
    assert.match(colonne, /quello che manda B\]/);
  } finally {
    await uno.client.close().catch(() => {});
    await due.client.close().catch(() => {});
    eco?.chiudi();
    muto?.chiudi();
    lato.a?.chiudi();
    lato.b?.chiudi();
    ssh?.chiudi();
    await seriale?.chiudi();
    await amb.fine();
  }
}

await scenario();
console.log('MCP agent: ok');
