// The program over the fake model gateway with a project folder added (picked through the test
// dialog answer) and a new conversation open in it, its composer ready.
import path from 'node:path';
import type { WebElement } from 'selenium-webdriver';
import { Session } from './driver';
import { FakeGateway } from './gateway';
import { waitFor } from './program';

export interface ProjectChat {
  gateway: FakeGateway;
  session: Session;
  message: WebElement;
}

export async function startProjectChat(home: string, project: string): Promise<ProjectChat> {
  const gateway = await FakeGateway.start();
  await gateway.models([{ id: 'fake-model', name: 'Fake Model' }]);
  const session = await Session.start(home, { ...gateway.env(), LUMAVELL_TEST_PICK: project });
  try {
    await (await session.button('Add project folder')).click();
    await (await session.button(`New conversation in ${path.basename(project)}`)).click();
    const message = await session.field('Message');
    await waitFor('the composer', () => message.isEnabled());
    return { gateway, session, message };
  } catch (error) {
    await session.stop();
    await gateway.stop();
    throw error;
  }
}
